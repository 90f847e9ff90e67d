// RCC: oscillator and PLL enables with their ready flags, the clock switch, bus and ADC
// prescalers and the peripheral clock gates (RM0008 section 7.3).
#pragma once

#include <cstdint>

#include "clock_tree.h"
#include "peripheral.h"
#include "scheduler.h"

namespace tipctl::emu {

// Clock gates the other models consult: a peripheral whose clock is off ignores writes and
// reads as zero, as on the chip.
enum class Gate : uint8_t {
  DMA1,
  AFIO,
  GPIOA,
  GPIOB,
  ADC1,
  ADC2,
  SPI1,
  TIM3,
  TIM4,
  USART3,
};

class Rcc final : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x40021000u;
  static constexpr uint32_t kHsiHz = 8'000'000;
  // Start-up times: HSI and LSI within a few microseconds, the PLL locks within 200 us.
  static constexpr uint64_t kPllLockNs = 200'000;
  static constexpr uint64_t kLsiStartNs = 85'000;

  Rcc(Scheduler& scheduler, ClockTree& clocks, FaultSink& faults);

  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  bool enabled(Gate gate) const;

 private:
  void writeCr(uint32_t value);
  void writeCfgr(uint32_t value);
  void applyClockTree();
  uint32_t pllHz() const;

  Scheduler& scheduler_;
  ClockTree& clocks_;
  uint32_t cr_;
  uint32_t cfgr_ = 0;
  uint32_t ahbenr_;
  uint32_t apb2enr_ = 0;
  uint32_t apb1enr_ = 0;
  uint32_t csr_;
  Scheduler::EventId pllEvent_ = 0;
  Scheduler::EventId lsiEvent_ = 0;
};

}  // namespace tipctl::emu
