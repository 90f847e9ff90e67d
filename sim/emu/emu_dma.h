// DMA1 channel 1: peripheral-to-memory transfers on a request line, sizes, increments,
// circular mode with CNDTR reload, half and complete flags and the channel interrupt
// (RM0008 section 13). Channels 2-7 are not modelled.
#pragma once

#include <cstdint>

#include "contract/chip_contract.h"
#include "emu/emu_cpu.h"
#include "emu/emu_rcc.h"
#include "emu/emu_scs.h"
#include "peripheral.h"

namespace tipctl::emu {

class Dma1 final : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x40020000u;
  static constexpr int kChannel1Irq = tipctl::chip::irq::kDma1Channel1;

  Dma1(Cpu& cpu, MmioHandler& bus, SystemControlSpace& scs, const Rcc& rcc, FaultSink& faults);

  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  // A request of channel 1's peripheral (ADC1): one transfer if the channel is enabled.
  void requestChannel1();
  uint32_t transfers() const { return transfers_; }

 private:
  void writeCcr(uint32_t value);
  void updateIrqLine();

  Cpu& cpu_;
  MmioHandler& bus_;
  SystemControlSpace& scs_;
  const Rcc& rcc_;
  uint32_t isr_ = 0;
  uint32_t ccr_ = 0;
  uint32_t cndtr_ = 0;      // programmed count (reload value)
  uint32_t remaining_ = 0;  // current count
  uint32_t cpar_ = 0;
  uint32_t cmar_ = 0;
  uint32_t transfers_ = 0;
};

}  // namespace tipctl::emu
