// The two peripherals the firmware configures and never uses: the independent watchdog (KR
// access and start keys, PR, RLR, SR update flags, the reset on expiry; RM0008 section 19) and
// USART3 (BRR, CR1-CR3, SR, DR; RM0008 section 27).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "emu/emu_rcc.h"
#include "peripheral.h"
#include "scheduler.h"

namespace tipctl::emu {

class Iwdg final : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x40003000u;
  static constexpr uint32_t kLsiHz = 40'000;
  // PR and RLR reach the LSI domain after up to five LSI periods (divided by the prescaler).
  static constexpr uint32_t kUpdateLsiPeriods = 5;

  Iwdg(Scheduler& scheduler, FaultSink& faults);
  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  bool running() const { return running_; }
  uint32_t prescalerCode() const { return pr_; }
  uint32_t reload() const { return rlr_; }
  // The watchdog ran out: the chip would reset.
  std::function<void()> onExpiry;

 private:
  uint64_t timeoutNs() const;
  void reloadCounter();

  Scheduler& scheduler_;
  bool access_ = false;
  bool running_ = false;
  uint32_t pr_ = 0;
  uint32_t rlr_ = 0xFFF;
  uint32_t sr_ = 0;
  Scheduler::EventId expiry_ = 0;
};

class Usart final : public Peripheral {
 public:
  static constexpr uint32_t kUsart3Base = 0x40004800u;

  Usart(const Rcc& rcc, FaultSink& faults);
  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  uint32_t brr() const { return brr_; }
  uint32_t cr1() const { return cr1_; }
  // Bytes written to DR (the station never sends any).
  const std::string& sent() const { return sent_; }

 private:
  const Rcc& rcc_;
  uint32_t brr_ = 0;
  uint32_t cr1_ = 0;
  uint32_t cr2_ = 0;
  uint32_t cr3_ = 0;
  std::string sent_;
};

}  // namespace tipctl::emu
