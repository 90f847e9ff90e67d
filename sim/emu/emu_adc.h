// ADC1 and ADC2: power, reset-calibration and calibration, regular sequences with scan and
// continuous conversion, sample times, the dual regular simultaneous mode with ADC2's result
// in the upper half of ADC1's DR, and the DMA request (RM0008 section 11).
#pragma once

#include <cstdint>
#include <functional>

#include "clock_tree.h"
#include "emu/emu_rcc.h"
#include "peripheral.h"
#include "scheduler.h"

namespace tipctl::emu {

class Adc final : public Peripheral {
 public:
  static constexpr uint32_t kAdc1Base = 0x40012400u;
  static constexpr uint32_t kAdc2Base = 0x40012800u;
  static constexpr uint32_t kDrOffset = 0x4C;
  static constexpr uint32_t kCalibrationAdcClocks = 83;  // tCAL
  static constexpr uint32_t kResetCalibrationAdcClocks = 2;

  Adc(const char* name, uint32_t base, Gate gate, Scheduler& scheduler, const ClockTree& clocks,
      const Rcc& rcc, FaultSink& faults);

  // ADC1 is the master of the pair and drives ADC2 in dual mode.
  void setSlave(Adc* slave) {
    slave_ = slave;
    slave->master_ = this;
  }

  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  // Counts of a channel whose sampling ended at the given time (from the world).
  std::function<uint16_t(int channel, uint64_t samplingEndNs)> sampleChannel;
  // The DMA request line (ADC1 only), raised after each regular conversion with CR2 DMA set.
  std::function<void()> dmaRequest;

  uint32_t conversions() const { return conversions_; }
  bool dualRegularSimultaneous() const;

 private:
  void writeCr2(uint32_t value);
  void startRegular();
  void scheduleConversion();
  void finishConversion();
  // Samples this ADC's channel of the current rank and latches it into DR.
  void convertRank(unsigned rank, uint64_t samplingEndNs);
  unsigned sequenceLength() const;
  unsigned channelOfRank(unsigned rank) const;
  uint32_t sampleHalfClocks(unsigned channel) const;
  uint32_t dataRegister();

  Gate gate_;
  Scheduler& scheduler_;
  const ClockTree& clocks_;
  const Rcc& rcc_;
  Adc* slave_ = nullptr;
  Adc* master_ = nullptr;

  uint32_t sr_ = 0;
  uint32_t cr1_ = 0;
  uint32_t cr2_ = 0;
  uint32_t smpr1_ = 0;
  uint32_t smpr2_ = 0;
  uint32_t sqr1_ = 0;
  uint32_t sqr2_ = 0;
  uint32_t sqr3_ = 0;
  uint16_t dr_ = 0;
  uint16_t slaveDr_ = 0;  // ADC2's simultaneous result (ADC1 in dual mode)

  bool converting_ = false;
  unsigned rank_ = 0;
  Cycles conversionStart_ = 0;
  Cycles conversionEnd_ = 0;
  Scheduler::EventId conversionEvent_ = 0;
  uint32_t conversions_ = 0;
};

}  // namespace tipctl::emu
