// ADC model of the STM32F103.
#include "emu/emu_adc.h"

namespace tipctl::emu {
namespace {

// RM0008 values, declared again here on purpose instead of shared with platform/stm32f103: an
// independent reading, so that a wrong constant in the backend shows up against this model.
constexpr uint32_t ADC_SR = 0x00;
constexpr uint32_t ADC_CR1 = 0x04;
constexpr uint32_t ADC_CR2 = 0x08;
constexpr uint32_t ADC_SMPR1 = 0x0C;
constexpr uint32_t ADC_SMPR2 = 0x10;
constexpr uint32_t ADC_SQR1 = 0x2C;
constexpr uint32_t ADC_SQR2 = 0x30;
constexpr uint32_t ADC_SQR3 = 0x34;
constexpr uint32_t ADC_DR = Adc::kDrOffset;

constexpr uint32_t SR_EOC = 1u << 1;
constexpr uint32_t SR_STRT = 1u << 4;
constexpr uint32_t SR_MODELLED = SR_EOC | SR_STRT;

constexpr uint32_t CR1_SCAN = 1u << 8;
constexpr uint32_t CR1_DUALMOD_SHIFT = 16;
constexpr uint32_t CR1_DUALMOD_MASK = 0xFu << CR1_DUALMOD_SHIFT;
constexpr uint32_t CR1_MODELLED = CR1_SCAN | CR1_DUALMOD_MASK;  // no ADC interrupt is modelled
constexpr uint32_t DUALMOD_INDEPENDENT = 0;
constexpr uint32_t DUALMOD_REGULAR_SIMULTANEOUS = 6;

constexpr uint32_t CR2_ADON = 1u << 0;
constexpr uint32_t CR2_CONT = 1u << 1;
constexpr uint32_t CR2_CAL = 1u << 2;
constexpr uint32_t CR2_RSTCAL = 1u << 3;
constexpr uint32_t CR2_DMA = 1u << 8;
constexpr uint32_t CR2_ALIGN = 1u << 11;
constexpr uint32_t CR2_JEXTSEL_MASK = 7u << 12;
constexpr uint32_t CR2_EXTSEL_SHIFT = 17;
constexpr uint32_t CR2_EXTSEL_MASK = 7u << CR2_EXTSEL_SHIFT;
constexpr uint32_t CR2_EXTSEL_SWSTART = 7u;
constexpr uint32_t CR2_EXTTRIG = 1u << 20;
constexpr uint32_t CR2_SWSTART = 1u << 22;
constexpr uint32_t CR2_MODELLED = CR2_ADON | CR2_CONT | CR2_CAL | CR2_RSTCAL | CR2_DMA | CR2_ALIGN |
                                  CR2_JEXTSEL_MASK | CR2_EXTSEL_MASK | CR2_EXTTRIG | CR2_SWSTART;

constexpr uint32_t SMPR1_MASK = 0x00FFFFFFu;  // channels 10-17
constexpr uint32_t SMPR2_MASK = 0x3FFFFFFFu;  // channels 0-9
constexpr uint32_t SQR1_MASK = 0x00FFFFFFu;
constexpr uint32_t SQR_MASK = 0x3FFFFFFFu;
constexpr uint32_t SQR1_L_SHIFT = 20;
constexpr unsigned kSqBits = 5;
constexpr unsigned kRanksPerSqr = 6;
constexpr unsigned kMaxChannel = 17;

// Conversion = sample time + 12.5 ADC clocks; in half clocks for the x.5 values.
constexpr uint32_t kConversionHalfClocks = 25;
// Indexed by the 3-bit sample time code. Code 0 is 1.5 clocks, so a conversion takes (3 + 25) / 2
// = 14 ADC clocks; code 7 takes (479 + 25) / 2 = 252.
constexpr uint32_t kSampleHalfClocks[8] = {3, 15, 27, 57, 83, 111, 143, 479};
constexpr uint32_t kAlignLeftShift = 4;

}  // namespace

Adc::Adc(const char* name, uint32_t base, Gate gate, Scheduler& scheduler, const ClockTree& clocks,
         const Rcc& rcc, FaultSink& faults)
    : Peripheral(name, base, 0x400, faults),
      gate_(gate),
      scheduler_(scheduler),
      clocks_(clocks),
      rcc_(rcc) {}

bool Adc::dualRegularSimultaneous() const {
  return ((cr1_ & CR1_DUALMOD_MASK) >> CR1_DUALMOD_SHIFT) == DUALMOD_REGULAR_SIMULTANEOUS;
}

uint32_t Adc::readRegister(uint32_t offset) {
  // With its clock gated off the peripheral reads as 0, and writes are dropped in writeRegister. A
  // DR read then has no side effect either: EOC stays as it was.
  if (!rcc_.enabled(gate_)) return 0;
  switch (offset) {
    case ADC_SR: return sr_;
    case ADC_CR1: return cr1_;
    case ADC_CR2: return cr2_;
    case ADC_SMPR1: return smpr1_;
    case ADC_SMPR2: return smpr2_;
    case ADC_SQR1: return sqr1_;
    case ADC_SQR2: return sqr2_;
    case ADC_SQR3: return sqr3_;
    case ADC_DR: return dataRegister();
    default: unmodelled(offset, false, 0, "register (watchdog, injected channels)"); return 0;
  }
}

uint32_t Adc::dataRegister() {
  sr_ &= ~SR_EOC;  // reading DR clears EOC
  // The master's ALIGN bit places both halves. Results 0x123 (master) and 0x456 (slave) read as
  // 0x04560123 right-aligned and as 0x45601230 left-aligned.
  const uint32_t shift = (cr2_ & CR2_ALIGN) ? kAlignLeftShift : 0;
  uint32_t v = uint32_t{dr_} << shift;
  if (dualRegularSimultaneous()) v |= uint32_t{slaveDr_} << (16 + shift);
  return v;
}

void Adc::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  if (!rcc_.enabled(gate_)) return;
  // Merges the written lanes into the register and stores the result only if onlyModelledBits
  // accepts it; otherwise the register keeps its old value.
  auto store = [&](uint32_t& reg, uint32_t mask, const char* name) {
    const uint32_t v = merge(reg, value, lanes);
    if (onlyModelledBits(offset, v, mask, name)) reg = v;
  };
  switch (offset) {
    case ADC_SR: {
      // rc_w0: writing 0 clears a flag, writing 1 leaves it.
      const uint32_t v = merge(sr_, value, lanes);
      if (!onlyModelledBits(offset, v & ~sr_, 0, "ADC_SR (watchdog, injected flags)")) return;
      // Only EOC and STRT can be cleared here. With both set (0x12), writing 0x10 clears EOC and
      // leaves STRT.
      sr_ &= v | ~SR_MODELLED;
      return;
    }
    case ADC_CR1: {
      const uint32_t v = merge(cr1_, value, lanes);
      if (!onlyModelledBits(offset, v, CR1_MODELLED, "ADC_CR1 (watchdog, discontinuous, injected)"))
        return;
      // The mode is checked before cr1_ is assigned, so a rejected mode changes none of the
      // register's other bits.
      const uint32_t dual = (v & CR1_DUALMOD_MASK) >> CR1_DUALMOD_SHIFT;
      if (dual != DUALMOD_INDEPENDENT && dual != DUALMOD_REGULAR_SIMULTANEOUS) {
        return unmodelled(offset, true, value,
                          "ADC_CR1 DUALMOD other than independent or regular simultaneous");
      }
      cr1_ = v;
      return;
    }
    case ADC_CR2: return writeCr2(merge(cr2_, value, lanes));
    case ADC_SMPR1: return store(smpr1_, SMPR1_MASK, "ADC_SMPR1");
    case ADC_SMPR2: return store(smpr2_, SMPR2_MASK, "ADC_SMPR2");
    case ADC_SQR1: return store(sqr1_, SQR1_MASK, "ADC_SQR1");
    case ADC_SQR2: return store(sqr2_, SQR_MASK, "ADC_SQR2");
    case ADC_SQR3: return store(sqr3_, SQR_MASK, "ADC_SQR3");
    case ADC_DR: return;  // read-only
    default: return unmodelled(offset, true, value, "register (watchdog, injected channels)");
  }
}

// Handles power, calibration and software start in one write. What the write means depends on the
// previous value, so wasOn, startByAdon and keepBusy are taken before cr2_ is replaced.
void Adc::writeCr2(uint32_t value) {
  if (!onlyModelledBits(ADC_CR2, value, CR2_MODELLED,
                        "ADC_CR2 (injected trigger, temperature sensor)"))
    return;
  const bool wasOn = cr2_ & CR2_ADON;
  // Writing ADON to an ADC that is already on starts a conversion only if no other bit changes.
  // With cr2_ at 0x1, writing 0x1 again starts one, while writing 0x3 only sets CONT. The first
  // write of ADON just powers the ADC up.
  const bool startByAdon = wasOn && (value & CR2_ADON) && !(value & (CR2_CAL | CR2_RSTCAL)) &&
                           !(value & CR2_SWSTART) && !((value ^ cr2_) & ~(CR2_ADON | CR2_SWSTART));
  // CAL and RSTCAL can only be set by software; the hardware clears them when done.
  const uint32_t keepBusy = cr2_ & (CR2_CAL | CR2_RSTCAL);
  // SWSTART is acted on below but not stored, so it reads back as 0. A busy calibration bit
  // survives a write of 0.
  cr2_ = (value & ~CR2_SWSTART) | keepBusy;
  if (!(cr2_ & CR2_ADON)) {
    // Power-down stops any conversion; a calibration in progress never completes.
    converting_ = false;
    scheduler_.cancel(conversionEvent_);
    return;
  }
  const uint64_t adcClock = clocks_.adcCycles();
  // Testing keepBusy keeps a repeated write during the reset calibration from scheduling a second
  // completion. At 6 core cycles per ADC clock the bit clears after 2 * 6 = 12 cycles, and CAL
  // below after 83 * 6 = 498.
  if ((value & CR2_RSTCAL) && !(keepBusy & CR2_RSTCAL)) {
    scheduler_.schedule(scheduler_.now() + kResetCalibrationAdcClocks * adcClock,
                        [this] { cr2_ &= ~CR2_RSTCAL; });
  }
  if ((value & CR2_CAL) && !(keepBusy & CR2_CAL) && wasOn) {
    // A calibration needs the ADC powered beforehand; set together with ADON it does not start.
    scheduler_.schedule(scheduler_.now() + kCalibrationAdcClocks * adcClock,
                        [this] { cr2_ &= ~CR2_CAL; });
  }
  // SWSTART counts only with EXTTRIG set and SWSTART chosen in EXTSEL. Without them the write
  // starts nothing, because startByAdon excludes writes that carry SWSTART.
  const bool swTrigger =
      (cr2_ & CR2_EXTTRIG) && ((cr2_ & CR2_EXTSEL_MASK) >> CR2_EXTSEL_SHIFT) == CR2_EXTSEL_SWSTART;
  if ((value & CR2_SWSTART) && swTrigger) {
    startRegular();
  } else if (startByAdon) {
    startRegular();
  }
}

void Adc::startRegular() {
  // A start during calibration is dropped, not deferred: software has to trigger again once the
  // bits have cleared.
  if (cr2_ & (CR2_CAL | CR2_RSTCAL)) return;
  // The slave of a dual pair converts only with its master.
  if (master_ && master_->dualRegularSimultaneous()) return;
  sr_ |= SR_STRT;
  converting_ = true;
  rank_ = 0;
  conversionStart_ = scheduler_.now();
  // The slave gets no event of its own; the master's finishConversion converts for both. A slave
  // that is powered off is left out and the master converts alone.
  if (slave_ && dualRegularSimultaneous() && (slave_->cr2_ & CR2_ADON)) {
    slave_->sr_ |= SR_STRT;
    slave_->rank_ = 0;
  }
  scheduleConversion();
}

// The field holds the length minus one: 0 means one conversion, 15 means sixteen.
unsigned Adc::sequenceLength() const { return ((sqr1_ >> SQR1_L_SHIFT) & 0xFu) + 1; }

unsigned Adc::channelOfRank(unsigned rank) const {
  // The sequence starts in SQR3 and ends in SQR1. Rank 7 is the second field of SQR2: 7 % 6 = 1,
  // so the shift is 5 bits.
  const uint32_t sqr = rank < kRanksPerSqr ? sqr3_ : rank < 2 * kRanksPerSqr ? sqr2_ : sqr1_;
  return (sqr >> (kSqBits * (rank % kRanksPerSqr))) & 0x1Fu;
}

uint32_t Adc::sampleHalfClocks(unsigned channel) const {
  // Three bits per channel, with SMPR1 starting at channel 10: channel 12 is at bit 6 of SMPR1.
  const uint32_t code =
      channel < 10 ? (smpr2_ >> (3 * channel)) & 7u : (smpr1_ >> (3 * (channel - 10))) & 7u;
  return kSampleHalfClocks[code];
}

void Adc::scheduleConversion() {
  const unsigned channel = channelOfRank(rank_);
  const uint64_t halfClocks = sampleHalfClocks(channel) + kConversionHalfClocks;
  // Multiplying before halving keeps the half clocks: 28 half clocks at 6 core cycles per ADC
  // clock are 28 * 6 / 2 = 84 cycles.
  conversionEnd_ = conversionStart_ + halfClocks * clocks_.adcCycles() / 2;
  conversionEvent_ = scheduler_.schedule(conversionEnd_, [this] { finishConversion(); });
}

// Also called on the slave by its master, so it uses this ADC's own sequence, sampler and flags. A
// channel above 17 is reported and leaves DR, EOC and the count as they were.
void Adc::convertRank(unsigned rank, uint64_t samplingEndNs) {
  const unsigned channel = channelOfRank(rank);
  if (channel > kMaxChannel) {
    unmodelled(ADC_SQR3, true, channel, "ADC_SQRx names a channel above 17");
    return;
  }
  // Results are cut to 12 bits; with no sampler connected the channel reads 0.
  dr_ =
      sampleChannel
          ? static_cast<uint16_t>(sampleChannel(static_cast<int>(channel), samplingEndNs) & 0xFFFu)
          : 0;
  sr_ |= SR_EOC;
  ++conversions_;
}

// Runs at the end of a conversion: latches the result, raises the DMA request, then either stops
// or schedules the next rank. A call after power-down finds converting_ false and does nothing.
void Adc::finishConversion() {
  if (!converting_) return;
  const unsigned channel = channelOfRank(rank_);
  // The input is sampled at the end of the sampling phase, not when this event runs 12.5 ADC
  // clocks later, so the time passed on is the earlier one.
  const Cycles samplingEnd =
      conversionStart_ + uint64_t{sampleHalfClocks(channel)} * clocks_.adcCycles() / 2;
  const uint64_t samplingEndNs = scheduler_.nanosAt(samplingEnd);
  convertRank(rank_, samplingEndNs);
  if (slave_ && dualRegularSimultaneous() && (slave_->cr2_ & CR2_ADON)) {
    // Both ADCs sample at the same instant. If the slave's sequence is shorter, the extra master
    // ranks convert the slave's rank 0: with a slave length of 2, master rank 3 uses rank 0.
    slave_->convertRank(rank_ < slave_->sequenceLength() ? rank_ : 0, samplingEndNs);
    slaveDr_ = slave_->dr_;
  }
  // Raised only after the slave's result is copied, so that a transfer reading DR finds both
  // halves of the same pair.
  if ((cr2_ & CR2_DMA) && dmaRequest) dmaRequest();

  const bool scan = cr1_ & CR1_SCAN;
  unsigned next = rank_ + 1;
  // Without SCAN only rank 0 is converted, whatever length SQR1 holds. At the end of the sequence
  // CONT decides between stopping and going back to rank 0.
  if (!scan || next >= sequenceLength()) {
    if (!(cr2_ & CR2_CONT)) {
      converting_ = false;
      return;
    }
    next = 0;
  }
  rank_ = next;
  // Conversions of 84 cycles starting at 0 thus end at 84, 168 and 252 even if an event is handled
  // a few cycles late; the delay does not add up.
  conversionStart_ = conversionEnd_;  // back to back, whenever the event ran
  scheduleConversion();
}

}  // namespace tipctl::emu
