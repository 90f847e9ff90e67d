// NVIC, SCB and SysTick of the Cortex-M3, as the architecture manual describes them.
#include "emu/emu_scs.h"

#include <algorithm>
#include <cstdio>

namespace tipctl::emu {
namespace {

// RM0008 values, declared again here on purpose instead of shared with platform/stm32f103: an
// independent reading, so that a wrong constant in the backend shows up against this model.
// Register offsets from 0xE000E000.
constexpr uint32_t ICTR = 0x004;
constexpr uint32_t SYST_CSR = 0x010;
constexpr uint32_t SYST_RVR = 0x014;
constexpr uint32_t SYST_CVR = 0x018;
constexpr uint32_t SYST_CALIB = 0x01C;
constexpr uint32_t NVIC_ISER = 0x100;
constexpr uint32_t NVIC_ICER = 0x180;
constexpr uint32_t NVIC_ISPR = 0x200;
constexpr uint32_t NVIC_ICPR = 0x280;
constexpr uint32_t NVIC_IABR = 0x300;
constexpr uint32_t NVIC_IPR = 0x400;
// One priority byte per interrupt, so this end is exclusive and grows with kIrqCount.
constexpr uint32_t NVIC_IPR_END = NVIC_IPR + SystemControlSpace::kIrqCount;
constexpr uint32_t CPUID = 0xD00;
constexpr uint32_t ICSR = 0xD04;
constexpr uint32_t VTOR = 0xD08;
constexpr uint32_t AIRCR = 0xD0C;
constexpr uint32_t SCR = 0xD10;
constexpr uint32_t CCR = 0xD14;
constexpr uint32_t SHPR1 = 0xD18;
// Exclusive end that coincides with SHCSR: the range checks use a strict less-than, so an access
// at 0xD24 falls through to the switch.
constexpr uint32_t SHPR3_END = 0xD24;
constexpr uint32_t SHCSR = 0xD24;
constexpr uint32_t CFSR = 0xD28;
constexpr uint32_t HFSR = 0xD2C;
constexpr uint32_t STIR = 0xF00;

// SYST_CSR bits
constexpr uint32_t SYST_CSR_ENABLE = 1u << 0;
constexpr uint32_t SYST_CSR_TICKINT = 1u << 1;
constexpr uint32_t SYST_CSR_CLKSOURCE = 1u << 2;
constexpr uint32_t SYST_CSR_COUNTFLAG = 1u << 16;
constexpr uint32_t SYST_RVR_RELOAD = 0x00FFFFFFu;
constexpr uint32_t SYST_CALIB_VALUE = 9000u;  // TENMS as the F103 ships it (HCLK/8 at 72 MHz)
constexpr uint32_t SYSTICK_EXTERNAL_DIV = 8;  // the F103 feeds HCLK/8 as the external reference

// ICSR bits
constexpr uint32_t ICSR_NMIPENDSET = 1u << 31;
constexpr uint32_t ICSR_PENDSVSET = 1u << 28;
constexpr uint32_t ICSR_PENDSVCLR = 1u << 27;
constexpr uint32_t ICSR_PENDSTSET = 1u << 26;
constexpr uint32_t ICSR_PENDSTCLR = 1u << 25;
constexpr uint32_t ICSR_ISRPENDING = 1u << 22;
constexpr uint32_t ICSR_VECTPENDING_SHIFT = 12;
constexpr uint32_t ICSR_RETTOBASE = 1u << 11;

// AIRCR fields
constexpr uint32_t AIRCR_VECTKEY = 0x05FAu << 16;
// On a read the upper half-word is the bitwise complement of the key a write must carry.
constexpr uint32_t AIRCR_VECTKEYSTAT = 0xFA05u << 16;
constexpr uint32_t AIRCR_PRIGROUP_SHIFT = 8;
constexpr uint32_t AIRCR_PRIGROUP_MASK = 7u << AIRCR_PRIGROUP_SHIFT;

constexpr uint32_t VTOR_TBLOFF_MASK = 0x3FFFFF80u;        // TBLBASE (bit 29) and TBLOFF
constexpr uint32_t CCR_MODELLED = 0x200u | 0x10u | 0x8u;  // STKALIGN, DIV_0_TRP, UNALIGN_TRP
constexpr uint32_t SHCSR_ENABLES = 0x70000u;              // USGFAULTENA, BUSFAULTENA, MEMFAULTENA
constexpr uint32_t HFSR_FORCED = 1u << 30;
constexpr uint32_t CPUID_CORTEX_M3_R1P1 = 0x411FC231u;
constexpr uint8_t kPriorityBits = 0xF0;  // the F103 implements four priority bits
constexpr uint32_t ICTR_INTLINESNUM = (SystemControlSpace::kIrqCount / 32) - 1;

// Bits of the aligned word that an access touches: two bytes at offset 2 give 0xFFFF0000. Four
// bytes are a separate case because shifting a 32-bit one by 32 is undefined.
constexpr uint32_t laneMask(uint32_t offset, unsigned size) {
  const uint32_t bytes = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
  return bytes << (8 * (offset & 3));
}

}  // namespace

SystemControlSpace::SystemControlSpace(Scheduler& scheduler, ClockTree& clocks, FaultSink& faults)
    : scheduler_(scheduler), clocks_(clocks), faults_(faults) {
  // Fixed-priority exceptions are always enabled.
  for (int e : {kNmi, kHardFault, kSvCall, kDebugMonitor, kPendSv, kSysTick}) enabled_.set(e);
  // A clock change arrives as two calls. The first freezes the count while the old rate still
  // applies, the second restarts from that count at the new rate; without the pair, cycles already
  // elapsed would be divided by the new rate. A stopped counter needs neither. The callback holds
  // this object's address.
  clocks_.listeners.push_back([this](bool before) {
    if (!(stCtrl_ & SYST_CSR_ENABLE)) return;
    if (before) {
      stAnchorValue_ = systickValue();
    } else {
      systickRestart(stAnchorValue_);
    }
  });
}

// Narrow reads fetch the whole aligned word and extract their bytes, so a side effect of readWord
// happens at every size: a byte read of SYST_CSR also clears COUNTFLAG.
uint32_t SystemControlSpace::read(uint32_t offset, unsigned size) {
  const uint32_t word = readWord(offset & ~3u);
  return (word & laneMask(offset, size)) >> (8 * (offset & 3));
}

// Moves the value into its byte lanes: writing byte 0xA0 at offset 0x402 becomes 0x00A00000 with
// lanes 0x00FF0000 on word 0x400.
void SystemControlSpace::write(uint32_t offset, unsigned size, uint32_t value) {
  writeWord(offset & ~3u, value << (8 * (offset & 3)), laneMask(offset, size));
}

// Reports the absolute address to the fault sink. On the write paths this comes before any
// register changes, so a rejected write leaves the old state.
void SystemControlSpace::unmodelled(uint32_t offset, bool write, uint32_t value, unsigned size,
                                    const char* what) {
  faults_.unmodelled(AccessFault{kBase + offset, write, value, size, what});
}

uint32_t SystemControlSpace::readWord(uint32_t offset) {
  // Each word covers 32 interrupts: offset 0x104 in the ISER range starts at interrupt 32, so its
  // bit 3 is interrupt 35. Exception numbers lie kFirstIrq higher.
  auto irqBits = [](uint32_t base, const ExceptionSet& bits, uint32_t offset) {
    const int first = static_cast<int>((offset - base) / 4 * 32);
    uint32_t v = 0;
    for (int i = 0; i < 32; ++i) {
      if (bits.test(kFirstIrq + first + i)) v |= 1u << i;
    }
    return v;
  };
  if (offset >= NVIC_ISER && offset < NVIC_ISER + 8) return irqBits(NVIC_ISER, enabled_, offset);
  // The clear registers read back the same state as their set counterparts.
  if (offset >= NVIC_ICER && offset < NVIC_ICER + 8) return irqBits(NVIC_ICER, enabled_, offset);
  if (offset >= NVIC_ISPR && offset < NVIC_ISPR + 8)
    return irqBits(NVIC_ISPR, pendingSet(), offset);
  if (offset >= NVIC_ICPR && offset < NVIC_ICPR + 8)
    return irqBits(NVIC_ICPR, pendingSet(), offset);
  if (offset >= NVIC_IABR && offset < NVIC_IABR + 8) return irqBits(NVIC_IABR, active_, offset);
  if (offset >= NVIC_IPR && offset < NVIC_IPR_END) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i)
      v |= uint32_t{priority_[kFirstIrq + offset - NVIC_IPR + i]} << (8 * i);
    return v;
  }
  if (offset >= SHPR1 && offset < SHPR3_END) {
    uint32_t v = 0;
    // The table is indexed by exception number and the first byte of SHPR1 belongs to exception 4,
    // so the word at 0xD20 holds exceptions 12 to 15, the lowest in the low byte.
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t{priority_[4 + offset - SHPR1 + i]} << (8 * i);
    return v;
  }
  switch (offset) {
    case ICTR: return ICTR_INTLINESNUM;
    case SYST_CSR: {
      const uint32_t v = stCtrl_ | (stCountFlag_ ? SYST_CSR_COUNTFLAG : 0);
      stCountFlag_ = false;  // COUNTFLAG clears on read
      return v;
    }
    case SYST_RVR: return stLoad_;
    // While stopped, stAnchorValue_ holds the count itself; while running it is only the starting
    // point from which systickValue() derives the count.
    case SYST_CVR: return (stCtrl_ & SYST_CSR_ENABLE) ? systickValue() : stAnchorValue_;
    case SYST_CALIB: return SYST_CALIB_VALUE;
    case CPUID: return CPUID_CORTEX_M3_R1P1;
    case ICSR: {
      uint32_t v = 0;
      if (isPending(kNmi)) v |= ICSR_NMIPENDSET;
      if (isPending(kPendSv)) v |= ICSR_PENDSVSET;
      if (isPending(kSysTick)) v |= ICSR_PENDSTSET;
      int best = 0;
      // Counts disabled interrupts too, unlike the VECTPENDING search below.
      for (int e = kFirstIrq; e < kExceptionCount; ++e) {
        if (isPending(e)) v |= ICSR_ISRPENDING;
      }
      for (int e = kNmi; e < kExceptionCount; ++e) {
        // Zero stands for no candidate. The strict comparison keeps the lowest exception number on
        // a tie. PRIMASK and active handlers are not considered, so the exception shown here may
        // be one that exceptionToTake() still holds back.
        if (isPending(e) && isEnabled(e) && (best == 0 || priority(e) < priority(best))) best = e;
      }
      v |= static_cast<uint32_t>(best) << ICSR_VECTPENDING_SHIFT;
      // The exception being handled is not visible to the CPU here (handlers run as calls).
      if (!anyActive()) v |= ICSR_RETTOBASE;
      return v;
    }
    case VTOR: return vtor_;
    case AIRCR: return AIRCR_VECTKEYSTAT | (priGroup_ << AIRCR_PRIGROUP_SHIFT);
    case SCR: return 0;
    case CCR: return ccr_;
    case SHCSR: return shcsr_;
    case CFSR: return cfsr_;
    case HFSR: return hfsr_;
    default: unmodelled(offset, false, 0, 4, "SCS register"); return 0;
  }
}

void SystemControlSpace::writeWord(uint32_t offset, uint32_t value, uint32_t lanes) {
  // Bytes outside the access become zero, which leaves them unaffected in the registers where
  // writing a one sets or clears.
  value &= lanes;
  // Applies the operation to each exception whose bit is one, then notifies once for the whole
  // word, also when the operation only clears.
  auto setIrqBits = [this](uint32_t base, uint32_t offset, uint32_t value, auto&& apply) {
    const int first = static_cast<int>((offset - base) / 4 * 32);
    for (int i = 0; i < 32; ++i) {
      if (value & (1u << i)) apply(kFirstIrq + first + i);
    }
    changed();
  };
  if (offset >= NVIC_ISER && offset < NVIC_ISER + 8)
    return setIrqBits(NVIC_ISER, offset, value, [this](int e) { enabled_.set(e); });
  if (offset >= NVIC_ICER && offset < NVIC_ICER + 8)
    return setIrqBits(NVIC_ICER, offset, value, [this](int e) { enabled_.set(e, false); });
  if (offset >= NVIC_ISPR && offset < NVIC_ISPR + 8)
    return setIrqBits(NVIC_ISPR, offset, value, [this](int e) { pendingLatch_.set(e); });
  // Drops only the latched request; the level a peripheral holds in line_ is not touched.
  if (offset >= NVIC_ICPR && offset < NVIC_ICPR + 8)
    return setIrqBits(NVIC_ICPR, offset, value, [this](int e) { pendingLatch_.set(e, false); });
  // Only the bytes in the written lanes change, so a byte write keeps its three neighbours. The
  // low four bits are dropped: 0x5F is stored as 0x50.
  auto setPriorityBytes = [&](int firstException) {
    for (uint32_t i = 0; i < 4; ++i) {
      if (lanes & (0xFFu << (8 * i)))
        priority_[firstException + i] = (value >> (8 * i)) & kPriorityBits;
    }
    changed();
  };
  if (offset >= NVIC_IPR && offset < NVIC_IPR_END)
    return setPriorityBytes(kFirstIrq + offset - NVIC_IPR);
  if (offset >= SHPR1 && offset < SHPR3_END) return setPriorityBytes(4 + offset - SHPR1);

  switch (offset) {
    case SYST_CSR: {
      const uint32_t modelled = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;
      // Only the low half-word is checked, so firmware may write back a value it read with
      // COUNTFLAG (bit 16) set; that bit is then discarded.
      if (value & ~modelled & lanes & 0xFFFFu)
        return unmodelled(offset, true, value, 4, "SYST_CSR");
      const bool wasEnabled = stCtrl_ & SYST_CSR_ENABLE;
      // Taken before stCtrl_ changes, because the elapsed cycles must be converted with the clock
      // source that was in force.
      const uint32_t current = wasEnabled ? systickValue() : stAnchorValue_;
      stCtrl_ = value & modelled;
      if (stCtrl_ & SYST_CSR_ENABLE) {
        systickRestart(current);
      } else {
        // Stopping keeps the count for later reads or a restart and removes the event, so no tick
        // fires while disabled.
        stAnchorValue_ = current;
        scheduler_.cancel(stEvent_);
      }
      return;
    }
    case SYST_RVR:
      if (value & ~SYST_RVR_RELOAD) return unmodelled(offset, true, value, 4, "SYST_RVR[31:24]");
      if (stCtrl_ & SYST_CSR_ENABLE) {
        // A new reload takes effect at the next wrap; re-anchor at the current count.
        const uint32_t current = systickValue();
        // The count has to be taken first, since after a wrap it depends on the reload. Started at
        // 5 with reload 9, it reads 7 after 8 counts; with 99 already stored it would read 97.
        stLoad_ = value;
        systickRestart(current);
      } else {
        stLoad_ = value;
      }
      return;
    case SYST_CVR:
      // Any write clears the counter and COUNTFLAG.
      stCountFlag_ = false;
      if (stCtrl_ & SYST_CSR_ENABLE) {
        // From zero the next count loads RELOAD, so the next tick comes RELOAD + 1 counts later
        // and the write itself raises none.
        systickRestart(0);
      } else {
        stAnchorValue_ = 0;
      }
      return;
    case ICSR:
      if (value & ICSR_NMIPENDSET) setPending(kNmi);
      if (value & ICSR_PENDSVSET) setPending(kPendSv);
      // Clears come after the sets, so a write with both bits leaves the latch clear.
      if (value & ICSR_PENDSVCLR) pendingLatch_.set(kPendSv, false);
      if (value & ICSR_PENDSTSET) setPending(kSysTick);
      if (value & ICSR_PENDSTCLR) pendingLatch_.set(kSysTick, false);
      changed();
      return;
    case VTOR:
      // Bits 30 and 31 are refused as well as the low seven, so an accepted table address is a
      // multiple of 128.
      if (value & ~VTOR_TBLOFF_MASK) return unmodelled(offset, true, value, 4, "VTOR[6:0]");
      vtor_ = value;
      return;
    case AIRCR:
      if ((value & 0xFFFF0000u) != AIRCR_VECTKEY) return;  // ignored without the key
      if (value & 0x7u)
        return unmodelled(offset, true, value, 4, "AIRCR SYSRESETREQ/VECTCLRACTIVE/VECTRESET");
      priGroup_ = (value & AIRCR_PRIGROUP_MASK) >> AIRCR_PRIGROUP_SHIFT;
      // Regrouping can let a waiting exception preempt the running handler, so the decision must
      // be made again.
      changed();
      return;
    case SCR:
      if (value) return unmodelled(offset, true, value, 4, "SCR");
      return;
    case CCR:
      if (value & ~CCR_MODELLED) return unmodelled(offset, true, value, 4, "CCR");
      // The two trap bits may be written only with the value they already have; STKALIGN is the
      // one bit that can change.
      if ((value ^ ccr_) & ~0x200u)
        return unmodelled(offset, true, value, 4, "CCR DIV_0_TRP/UNALIGN_TRP");
      ccr_ = value;
      return;
    case SHCSR:
      if (value & ~SHCSR_ENABLES) return unmodelled(offset, true, value, 4, "SHCSR");
      shcsr_ = value;
      // exceptionToTake() looks only at enabled_, so the three enable bits are mirrored there.
      enabled_.set(kMemManage, value & (1u << 16));
      enabled_.set(kBusFault, value & (1u << 17));
      enabled_.set(kUsageFault, value & (1u << 18));
      return;
    // Since the value is already limited to its lanes, a byte write clears flags in that byte
    // alone.
    case CFSR: cfsr_ &= ~value; return;  // write one to clear
    case HFSR: hfsr_ &= ~value; return;
    case STIR:
      if (value >= kIrqCount) return unmodelled(offset, true, value, 4, "STIR");
      setPending(kFirstIrq + static_cast<int>(value));
      return;
    default: return unmodelled(offset, true, value, 4, "SCS register");
  }
}

// Follows the level of a peripheral's request. Callers such as Exti::updateIrqLines() pass every
// line on each update, so an unchanged level returns early. A falling level cannot make anything
// takeable and gives no notice.
void SystemControlSpace::setIrqLine(int irq, bool high) {
  const int e = kFirstIrq + irq;
  if (line_.test(e) == high) return;
  line_.set(e, high);
  if (high) changed();
}

void SystemControlSpace::setPending(int exception) {
  pendingLatch_.set(exception);
  changed();
}

bool SystemControlSpace::isPending(int exception) const { return pendingSet().test(exception); }

bool SystemControlSpace::isEnabled(int exception) const { return enabled_.test(exception); }

// Lower means more urgent. The two fixed priorities are negative and so precede every configurable
// value, 0 to 0xF0.
int SystemControlSpace::priority(int exception) const {
  if (exception == kHardFault) return -1;
  if (exception == kNmi) return -2;
  return priority_[exception];
}

int SystemControlSpace::groupPriority(int prio) const {
  // Shifting negative values would merge NMI and hard fault into one group.
  if (prio < 0) return prio;
  const int subBits = static_cast<int>(priGroup_) + 1;  // PRIGROUP n: bits [n:0] are sub-priority
  // With PRIGROUP 5 the low six bits are cleared, so 0x70 becomes 0x40. With PRIGROUP 7 every
  // configurable priority becomes 0 and none preempts another.
  return prio >> subBits << subBits;
}

bool SystemControlSpace::anyActive() const { return active_.any(); }

// Preemption compares group priorities, while the choice among waiting exceptions uses the full
// value. With PRIGROUP 5 and a handler at 0x70 active (group 0x40), a candidate at 0x40 must wait,
// but one at 0x30 (group 0) is taken.
std::optional<int> SystemControlSpace::exceptionToTake(bool primask) const {
  const ExceptionSet candidates = pendingSet() & enabled_;
  if (!candidates.any()) return std::nullopt;
  int running = 256;  // thread mode: lower than any configurable priority
  // Nested handlers are all still active, so the most urgent of them sets the level to beat.
  active_.forEach([&](int e) { running = std::min(running, groupPriority(priority(e))); });
  // PRIMASK raises the execution priority to 0: only NMI and hard fault get through.
  if (primask && running > 0) running = 0;
  std::optional<int> best;
  candidates.forEach([&](int e) {
    if (groupPriority(priority(e)) >= running) return;
    // Lowest priority value first; on a tie the lowest exception number.
    if (!best || priority(e) < priority(*best)) best = e;
  });
  return best;
}

// Clearing the latch on entry lets a request made while the handler runs be latched anew. The line
// level stays as the peripheral drives it.
void SystemControlSpace::activate(int exception) {
  pendingLatch_.set(exception, false);
  active_.set(exception);
}

void SystemControlSpace::deactivate(int exception) {
  active_.set(exception, false);
  // A peripheral whose flag the handler did not clear still holds its line high; setIrqLine() will
  // see no change there, so the notice has to come from here.
  if (line_.test(exception)) changed();
}

// The cause bits accumulate until firmware writes ones to them, and are stored before the
// notification goes out.
void SystemControlSpace::raiseHardFault(uint32_t cfsrBits) {
  cfsr_ |= cfsrBits;
  hfsr_ |= HFSR_FORCED;
  setPending(kHardFault);
}

// Only a hint that something may be takeable, sent without checking enables or priorities;
// exceptionToTake() decides. The callback is optional, and calling an empty std::function would
// throw.
void SystemControlSpace::changed() {
  if (onMaybeTakeable) onMaybeTakeable();
}

// Scheduler cycles per SysTick count: if HCLK takes 2 cycles, the external reference takes 16. The
// result is used as a divisor and must not be zero.
uint32_t SystemControlSpace::systickCyclesPerCount() const {
  const uint32_t hclk = clocks_.hclkCycles();
  return (stCtrl_ & SYST_CSR_CLKSOURCE) ? hclk : hclk * SYSTICK_EXTERNAL_DIV;
}

// Counting from v0: v0, v0-1, ..., 0, then RELOAD, ..., 0 and so on; COUNTFLAG on each 1 -> 0.
uint32_t SystemControlSpace::systickValue() const {
  const uint64_t counts = (scheduler_.now() - stAnchor_) / systickCyclesPerCount();
  if (counts <= stAnchorValue_) return static_cast<uint32_t>(stAnchorValue_ - counts);
  if (stLoad_ == 0) return 0;
  // From 3 with reload 4, counts 0 to 3 give 3, 2, 1, 0; count 4 gives 4, count 8 gives 0 and
  // count 9 gives 4 again.
  const uint64_t sinceReload = (counts - stAnchorValue_ - 1) % (uint64_t{stLoad_} + 1);
  return static_cast<uint32_t>(stLoad_ - sinceReload);
}

// The anchor time and value must be replaced together, and before scheduling, which computes the
// next zero from both.
void SystemControlSpace::systickRestart(uint32_t fromValue) {
  stAnchor_ = scheduler_.now();
  stAnchorValue_ = fromValue;
  systickScheduleNext();
}

void SystemControlSpace::systickScheduleNext() {
  // Removing the previous event keeps at most one tick outstanding.
  scheduler_.cancel(stEvent_);
  const uint64_t perCount = systickCyclesPerCount();
  const uint64_t counts = (scheduler_.now() - stAnchor_) / perCount;
  uint64_t zeroAt;  // count index of the next 1 -> 0 transition after `counts`
  if (stAnchorValue_ > 0 && counts < stAnchorValue_) {
    zeroAt = stAnchorValue_;
  } else if (stLoad_ == 0) {
    return;  // counting from 0 with a zero reload never reaches a 1 -> 0 transition
  } else {
    const uint64_t period = uint64_t{stLoad_} + 1;
    const uint64_t first = uint64_t{stAnchorValue_} + period;  // first zero after the reload
    // From 3 with reload 4 the period is 5 and the zeros fall at counts 3, 8 and 13. At count 8
    // the result is 13, strictly later, so a tick never schedules itself again for the same
    // moment.
    zeroAt = counts < first ? first : first + ((counts - first) / period + 1) * period;
  }
  // Computed from the anchor rather than from now, so a tick handled late does not shift the
  // following ones.
  stEvent_ = scheduler_.schedule(stAnchor_ + zeroAt * perCount, [this] { systickFire(); });
}

void SystemControlSpace::systickFire() {
  // COUNTFLAG is set even without TICKINT, so firmware can poll for the wrap with the interrupt
  // off.
  stCountFlag_ = true;
  if (stCtrl_ & SYST_CSR_TICKINT) setPending(kSysTick);
  systickScheduleNext();
}

}  // namespace tipctl::emu
