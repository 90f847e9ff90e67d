// TIM3 and TIM4 of the STM32F103, counting up on the internal clock.
#include "emu/emu_timer.h"

namespace tipctl::emu {
namespace {

// RM0008 values, declared again here on purpose instead of shared with platform/stm32f103: an
// independent reading, so that a wrong constant in the backend shows up against this model.
constexpr uint32_t TIM_CR1 = 0x00;
constexpr uint32_t TIM_CR2 = 0x04;
constexpr uint32_t TIM_SMCR = 0x08;
constexpr uint32_t TIM_DIER = 0x0C;
constexpr uint32_t TIM_SR = 0x10;
constexpr uint32_t TIM_EGR = 0x14;
constexpr uint32_t TIM_CCMR1 = 0x18;
constexpr uint32_t TIM_CCMR2 = 0x1C;
constexpr uint32_t TIM_CCER = 0x20;
constexpr uint32_t TIM_CNT = 0x24;
constexpr uint32_t TIM_PSC = 0x28;
constexpr uint32_t TIM_ARR = 0x2C;
constexpr uint32_t TIM_CCR1 = 0x34;
constexpr uint32_t TIM_CCR4 = 0x40;

constexpr uint32_t CR1_CEN = 1u << 0;
constexpr uint32_t CR1_UDIS = 1u << 1;
constexpr uint32_t CR1_URS = 1u << 2;
constexpr uint32_t CR1_OPM = 1u << 3;
constexpr uint32_t CR1_ARPE = 1u << 7;
constexpr uint32_t CR1_CKD_MASK = 3u << 8;
constexpr uint32_t CR1_MODELLED = CR1_CEN | CR1_UDIS | CR1_URS | CR1_OPM | CR1_ARPE | CR1_CKD_MASK;
constexpr uint32_t CR2_MMS_MASK = 7u << 4;  // trigger output: nothing listens to it here
constexpr uint32_t DIER_UIE = 1u << 0;
constexpr uint32_t SR_UIF = 1u << 0;
constexpr uint32_t SR_CC_FLAGS = 0x1Eu;  // CC1IF..CC4IF
constexpr uint32_t EGR_UG = 1u << 0;

// CCMRx, output compare half of one channel: CCxS[1:0], OCxFE, OCxPE, OCxM[2:0], OCxCE
constexpr uint32_t CCS_MASK = 3u;
constexpr uint32_t OCPE = 1u << 3;
constexpr uint32_t OCM_SHIFT = 4;
constexpr uint32_t OCM_MASK = 7u << OCM_SHIFT;
constexpr uint32_t OCCE = 1u << 7;
constexpr uint32_t OCM_FROZEN = 0;
constexpr uint32_t OCM_FORCE_INACTIVE = 4;
constexpr uint32_t OCM_FORCE_ACTIVE = 5;
constexpr uint32_t OCM_PWM1 = 6;
constexpr uint32_t OCM_PWM2 = 7;

// CCER: CCxE at bit 4(x-1), CCxP at bit 4(x-1)+1
constexpr uint32_t CCER_MODELLED = 0x3333u;
constexpr uint32_t kCounterMask = 0xFFFFu;

// Picks the 8-bit half of one channel out of the two CCMR registers. Channels count from 1:
// channel 3 gives index 1 and shift 0, channel 4 gives index 1 and shift 8.
uint32_t channelHalf(const std::array<uint32_t, 2>& ccmr, int channel) {
  return (ccmr[(channel - 1) / 2] >> (8 * ((channel - 1) % 2))) & 0xFFu;
}

}  // namespace

Timer::Timer(const char* name, uint32_t base, Gate gate, int irq, int pwmChannel,
             Scheduler& scheduler, ClockTree& clocks, const Rcc& rcc, SystemControlSpace& scs,
             FaultSink& faults)
    : Peripheral(name, base, 0x400, faults),
      gate_(gate),
      irq_(irq),
      pwmChannel_(pwmChannel),
      scheduler_(scheduler),
      clocks_(&clocks),
      rcc_(rcc),
      scs_(scs) {
  // A clock change alters the length of a tick, so it comes in two calls: the first saves the
  // count under the old rate, the second restarts from that count at the new one. Without the
  // pair, ticks already elapsed would be recounted at the new rate. A stopped timer has nothing to
  // convert. The listener keeps `this`, so the timer must stay in place as long as the clock tree
  // can call it.
  clocks.listeners.push_back([this](bool before) {
    if (!(cr1_ & CR1_CEN)) return;
    if (before) {
      anchorCount_ = counter();
    } else {
      anchor(anchorCount_, scheduler_.now());
      scheduleUpdate();
      outputMayHaveChanged();
    }
  });
}

// Length of one count in scheduler cycles, from the prescaler in force and not the one last
// written. A PSC of 71 divides by 72.
uint64_t Timer::tickCycles() const {
  return uint64_t{clocks_->apb1TimerCycles()} * (pscActive_ + 1);
}

// The count is never stepped. It is worked out on demand from the anchor, a known count at a known
// cycle, plus the whole ticks since then. Whatever changes the rate, the period or CEN must
// therefore take the count first and anchor again afterwards.
uint32_t Timer::counter() const {
  if (!(cr1_ & CR1_CEN)) return anchorCount_;
  const uint64_t ticks = (scheduler_.now() - anchorCycle_) / tickCycles();
  const uint64_t period = uint64_t{arrActive_} + 1;
  if (anchorCount_ > arrActive_) {
    // Above ARR the counter runs on to 0xFFFF before it wraps (no update on the way).
    const uint64_t toWrap = kCounterMask + 1 - anchorCount_;
    if (ticks < toWrap) return static_cast<uint32_t>(anchorCount_ + ticks);
    return static_cast<uint32_t>((ticks - toWrap) % period);
  }
  // The period is ARR + 1, since the counter passes through both 0 and ARR. With ARR 999, an
  // anchor of 900 and 250 ticks the count is 1150 % 1000 = 150.
  return static_cast<uint32_t>((anchorCount_ + ticks) % period);
}

void Timer::anchor(uint32_t count, Cycles at) {
  anchorCount_ = count;
  anchorCycle_ = at;
}

// Replaces the pending overflow event with one that fits the present anchor, rate and ARR. It has
// to follow each change to one of them, or the update would come at the old time. With ARR 999 and
// count 250 the overflow lies 750 ticks ahead; a stopped timer gets no event.
void Timer::scheduleUpdate() {
  scheduler_.cancel(updateEventId_);
  if (!(cr1_ & CR1_CEN)) return;
  const uint64_t toOverflow = anchorCount_ > arrActive_ ? uint64_t{kCounterMask} + 1 - anchorCount_
                                                        : uint64_t{arrActive_} + 1 - anchorCount_;
  const Cycles at = anchorCycle_ + toOverflow * tickCycles();
  // The due cycle travels with the callback, so the new period is anchored at the exact overflow
  // and no delay in running the event adds up over the periods.
  updateEventId_ = scheduler_.schedule(at, [this, at] { updateEvent(at, true); });
}

// Moves the written values into the ones the counter works with. PSC takes effect only through
// here. A CCR without OCPE goes straight to its active value when written, so only preloaded
// channels are copied.
void Timer::transferPreloads() {
  pscActive_ = psc_;
  arrActive_ = arr_;
  for (int ch = 1; ch <= 4; ++ch) {
    if (channelHalf(ccmr_, ch) & OCPE) ccrActive_[ch - 1] = ccr_[ch - 1];
  }
}

// Counter overflow (or UG): shadow registers load, UIF sets unless the event is masked.
void Timer::updateEvent(Cycles at, bool fromOverflow) {
  // The counter restarts from 0 even when UDIS holds back the preloads and the flag.
  anchor(0, at);
  if (!(cr1_ & CR1_UDIS)) {
    transferPreloads();
    // URS keeps a software UG from setting UIF, while an overflow sets it either way. With UDIS
    // set this is not reached at all.
    if (fromOverflow || !(cr1_ & CR1_URS)) sr_ |= SR_UIF;
    ++updates_;
  }
  if (fromOverflow && (cr1_ & CR1_OPM)) {
    cr1_ &= ~CR1_CEN;  // one-pulse mode stops at the update event
  }
  // Runs after the preloads and after one-pulse mode may have cleared CEN, so the next overflow
  // uses the new PSC and ARR, or is not scheduled.
  scheduleUpdate();
  updateIrqLine();
  outputMayHaveChanged();
}

// The interrupt line is a level: high while UIF and UIE are both set. Code that changes either bit
// calls this, so clearing UIF in SR drops the line.
void Timer::updateIrqLine() { scs_.setIrqLine(irq_, (sr_ & dier_ & SR_UIF) != 0); }

// Compare flags: CCxIF is set each time the counter matches CCRx, counted since the flags were
// last cleared.
uint32_t Timer::compareFlags() const {
  if (!(cr1_ & CR1_CEN)) return 0;
  const uint64_t period = uint64_t{arrActive_} + 1;
  // Compare matches raise no events. They are reconstructed on a read of SR from the ticks elapsed
  // since the flags were last cleared.
  const uint64_t elapsed = (scheduler_.now() - flagsClearedAt_) / tickCycles();
  uint32_t flags = 0;
  for (int ch = 1; ch <= 4; ++ch) {
    const uint32_t ccr = ccrActive_[ch - 1];
    // A compare value above ARR lies outside the counting range 0..ARR.
    if (ccr > arrActive_) continue;
    // After a full period the counter has passed through each value up to ARR, so the position no
    // longer matters.
    bool matched = elapsed >= period;
    if (!matched) {
      const uint64_t now = counter();
      // Steps back from the present count to where the counter stood at the clearing. With period
      // 1000, count 100 and 300 elapsed ticks, `then` is 800: a CCR of 900 was passed before the
      // wrap, one of 500 was not.
      const uint64_t then = (now + period - elapsed % period) % period;
      // Values passed in (then, now], going round at most once.
      matched = then < now ? (ccr > then && ccr <= now) : (ccr > then || ccr <= now);
      // Equal positions would otherwise look like a full turn and set the flags at once.
      if (elapsed == 0) matched = false;
    }
    // CC1IF is bit 1, just above UIF, so the channel number is also the bit number.
    if (matched) flags |= 1u << ch;
  }
  return flags;
}

uint32_t Timer::readRegister(uint32_t offset) {
  // With its clock gated off in RCC the timer reads as 0, and writeRegister drops writes in the
  // same way.
  if (!rcc_.enabled(gate_)) return 0;
  // Gives back the written CCR, which can differ from the active one until the next update event.
  // Offset 0x3C gives index 2, channel 3.
  if (offset >= TIM_CCR1 && offset <= TIM_CCR4) return ccr_[(offset - TIM_CCR1) / 4];
  switch (offset) {
    case TIM_CR1: return cr1_;
    case TIM_CR2: return cr2_;
    case TIM_SMCR: return 0;
    case TIM_DIER: return dier_;
    case TIM_SR: return sr_ | compareFlags();
    case TIM_EGR: return 0;
    case TIM_CCMR1: return ccmr_[0];
    case TIM_CCMR2: return ccmr_[1];
    case TIM_CCER: return ccer_;
    case TIM_CNT: return counter();
    case TIM_PSC: return psc_;
    case TIM_ARR: return arr_;
    default: unmodelled(offset, false, 0, "register (DMA burst, input capture)"); return 0;
  }
}

// Checks both channel halves before storing anything, so a refused value leaves the register as it
// was and the caller sees false. Index 1 with half 0 is channel 3.
bool Timer::writeCcmr(int index, uint32_t value) {
  for (int half = 0; half < 2; ++half) {
    const uint32_t b = (value >> (8 * half)) & 0xFFu;
    const int channel = 2 * index + half + 1;
    const uint32_t ocm = (b & OCM_MASK) >> OCM_SHIFT;
    if ((b & CCS_MASK) != 0) {
      unmodelled(TIM_CCMR1 + 4 * index, true, value,
                 "input capture on channel " + std::to_string(channel));
      return false;
    }
    // Modes 1 to 3 change the output at a match, which the waveform calculation does not cover.
    // Frozen, forced and the two PWM modes pass.
    if ((b & OCCE) || (ocm != OCM_FROZEN && ocm < OCM_FORCE_INACTIVE)) {
      unmodelled(TIM_CCMR1 + 4 * index, true, value,
                 "output compare mode (match-driven or clear-enable) on channel " +
                     std::to_string(channel));
      return false;
    }
  }
  // OCxFE only shortens the trigger-to-output path; the waveform is the same.
  ccmr_[index] = value & 0xFFFFu;
  return true;
}

void Timer::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  if (!rcc_.enabled(gate_)) return;
  if (offset >= TIM_CCR1 && offset <= TIM_CCR4) {
    const int ch = static_cast<int>((offset - TIM_CCR1) / 4) + 1;
    ccr_[ch - 1] = merge(ccr_[ch - 1], value, lanes) & kCounterMask;
    // Without preload the new compare value counts at once, in the middle of a period.
    if (!(channelHalf(ccmr_, ch) & OCPE)) ccrActive_[ch - 1] = ccr_[ch - 1];
    outputMayHaveChanged();
    return;
  }
  switch (offset) {
    case TIM_CR1: {
      const uint32_t v = merge(cr1_, value, lanes);
      // A value with bits outside the mask is reported and dropped whole, leaving CR1 unchanged.
      if (!onlyModelledBits(offset, v, CR1_MODELLED, "TIM_CR1 (down or centre-aligned counting)"))
        return;
      // Must be read before `cr1_` changes, because counter() takes CEN from it: a running count
      // has to be frozen here, and a frozen one must not pick up the time spent stopped.
      const uint32_t count = counter();
      const bool starting = (v & CR1_CEN) && !(cr1_ & CR1_CEN);
      const bool stopping = !(v & CR1_CEN) && (cr1_ & CR1_CEN);
      cr1_ = v;
      // Only a change of CEN moves the anchor; rewriting CR1 with the same CEN leaves the count
      // undisturbed.
      if (starting || stopping) {
        anchor(count, scheduler_.now());
        scheduleUpdate();
        outputMayHaveChanged();
      }
      return;
    }
    case TIM_CR2: {
      const uint32_t v = merge(cr2_, value, lanes);
      if (onlyModelledBits(offset, v, CR2_MMS_MASK, "TIM_CR2 (DMA on CC, TI1 XOR)")) cr2_ = v;
      return;
    }
    case TIM_SMCR:
      onlyModelledBits(offset, value & lanes, 0, "TIM_SMCR (slave mode, external clock)");
      return;
    case TIM_DIER: {
      const uint32_t v = merge(dier_, value, lanes);
      if (!onlyModelledBits(offset, v, DIER_UIE, "TIM_DIER (compare, trigger and DMA requests)"))
        return;
      dier_ = v;
      // Setting UIE while UIF is already pending raises the line immediately.
      updateIrqLine();
      return;
    }
    case TIM_SR: {
      // rc_w0: writing 0 clears a flag, 1 leaves it.
      const uint32_t keep = value | ~lanes;
      sr_ &= keep;
      // The compare flags are not stored, so clearing one means moving the time from which matches
      // count. A write of 0xFFFE clears UIF alone and leaves that time as it is.
      if ((keep & SR_CC_FLAGS) != SR_CC_FLAGS) flagsClearedAt_ = scheduler_.now();
      updateIrqLine();
      return;
    }
    case TIM_EGR:
      if (!onlyModelledBits(offset, value & lanes, EGR_UG,
                            "TIM_EGR (compare and trigger generation)"))
        return;
      if (value & EGR_UG) updateEvent(scheduler_.now(), false);
      return;
    case TIM_CCMR1:
    case TIM_CCMR2: {
      const int index = offset == TIM_CCMR1 ? 0 : 1;
      if (writeCcmr(index, merge(ccmr_[index], value, lanes))) outputMayHaveChanged();
      return;
    }
    case TIM_CCER: {
      const uint32_t v = merge(ccer_, value, lanes);
      if (!onlyModelledBits(offset, v, CCER_MODELLED, "TIM_CCER")) return;
      for (int ch = 1; ch <= 4; ++ch) {
        // Polarity bits are accepted on all four channels, but an enable only on the wired one.
        // With `pwmChannel_` 0 each enable is refused.
        if (ch != pwmChannel_ && (v & (1u << (4 * (ch - 1))))) {
          return unmodelled(offset, true, value,
                            "output enable of a channel that drives no modelled pin");
        }
      }
      ccer_ = v;
      outputMayHaveChanged();
      return;
    }
    case TIM_CNT:
      // Works for a stopped timer too, since the anchor count is then the frozen value. Byte lanes
      // that are not written keep the present count.
      anchor(merge(counter(), value, lanes) & kCounterMask, scheduler_.now());
      scheduleUpdate();
      outputMayHaveChanged();
      return;
    case TIM_PSC:
      psc_ = merge(psc_, value, lanes) & kCounterMask;  // takes effect at the next update event
      return;
    case TIM_ARR:
      arr_ = merge(arr_, value, lanes) & kCounterMask;
      // With ARPE set the new ARR waits for the update event. Otherwise the count is taken under
      // the old period before the new one applies. If ARR drops to 99 at count 500, the counter
      // runs on to 0xFFFF before it wraps.
      if (!(cr1_ & CR1_ARPE)) {
        const uint32_t count = counter();
        arrActive_ = arr_;
        anchor(count, scheduler_.now());
        scheduleUpdate();
        outputMayHaveChanged();
      }
      return;
    default: return unmodelled(offset, true, value, "register (DMA burst)");
  }
}

// Describes the wired pin from the present registers, either as a constant level or as a repeating
// pulse. It changes nothing, so it may be called at any time.
PwmWaveform Timer::output() const {
  PwmWaveform w;
  if (pwmChannel_ == 0) return w;
  const int ch = pwmChannel_;
  // Channel 3 has its enable at bit 8 and its polarity at bit 9.
  const bool enabled = ccer_ & (1u << (4 * (ch - 1)));
  const bool inverted = ccer_ & (2u << (4 * (ch - 1)));
  if (!enabled) return w;  // output disabled: the pin is driven low
  const uint32_t ocm = (channelHalf(ccmr_, ch) & OCM_MASK) >> OCM_SHIFT;
  const uint64_t period = uint64_t{arrActive_} + 1;
  const uint64_t ccr = ccrActive_[ch - 1];
  // OCxREF in PWM mode 1 is high while CNT < CCRx; mode 2 the other way round.
  auto refAt = [&](uint64_t cnt) { return ocm == OCM_PWM1 ? cnt < ccr : cnt >= ccr; };
  bool constantRef = false;
  bool refLevel = false;
  if (ocm == OCM_FORCE_INACTIVE || ocm == OCM_FORCE_ACTIVE) {
    constantRef = true;
    refLevel = ocm == OCM_FORCE_ACTIVE;
  } else if (ocm == OCM_FROZEN || !(cr1_ & CR1_CEN)) {
    constantRef = true;
    // A stopped PWM holds the level that belongs to the frozen count; frozen mode is taken as
    // inactive.
    refLevel = (ocm == OCM_PWM1 || ocm == OCM_PWM2) && refAt(counter());
  } else if (ccr == 0 || ccr >= period) {
    constantRef = true;
    refLevel = refAt(0);
  }
  if (constantRef) {
    w.level = refLevel != inverted;
    return w;
  }
  // Running PWM: high for `ccr` counts at the start of each period (mode 1, active high);
  // mode 2 or low polarity give the complement, which starts high `ccr` counts later.
  const bool highFirst = (ocm == OCM_PWM1) != inverted;
  w.constant = false;
  w.period = period;
  w.cycles = tickCycles();
  const uint64_t cnt = counter();
  // Goes back over the unfinished tick, then over the whole counts. Anchored at cycle 0 with count
  // 0 and 72 cycles per tick, cycle 7250 is 50 cycles into count 100, so the period began at 0.
  const Cycles periodStart =
      scheduler_.now() - ((scheduler_.now() - anchorCycle_) % w.cycles) - cnt * w.cycles;
  w.high = highFirst ? ccr : period - ccr;
  w.origin = highFirst ? periodStart : periodStart + ccr * w.cycles;
  return w;
}

void Timer::outputMayHaveChanged() {
  if (pwmChannel_ == 0) return;
  const PwmWaveform w = output();
  // The whole waveform is compared, origin included, so a shift in phase is passed on as well as a
  // new duty or period.
  if (w == lastOutput_) return;
  // Stored before the callback runs, so a nested call that finds the same waveform ends at the
  // comparison.
  lastOutput_ = w;
  if (onOutputChange) onOutputChange(w);
}

}  // namespace tipctl::emu
