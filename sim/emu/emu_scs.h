// System control space of the Cortex-M3 at 0xE000E000: NVIC, SCB and SysTick registers, and
// the exception priority logic that decides which exception the CPU takes next.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>

#include "clock_tree.h"
#include "contract/chip_contract.h"
#include "fault_report.h"
#include "scheduler.h"

namespace tipctl::emu {

// Exception numbers of the Cortex-M3 (IRQ n is exception 16 + n).
enum Exception : int {
  kNmi = 2,
  kHardFault = 3,
  kMemManage = 4,
  kBusFault = 5,
  kUsageFault = 6,
  kSvCall = 11,
  kDebugMonitor = 12,
  kPendSv = 14,
  kSysTick = tipctl::chip::exception::kSysTick,
  kFirstIrq = tipctl::chip::exception::kFirstIrq,
};

// A set of exception numbers (0 .. 127), two words of bits: the NVIC's decisions look at the
// pending, enabled and active sets on every block boundary that asks, so they must be cheap when
// nothing is pending.
class ExceptionSet {
 public:
  ExceptionSet() = default;
  bool test(int e) const { return (words_[e >> 6] >> (e & 63)) & 1; }
  void set(int e, bool on = true) {
    const uint64_t bit = uint64_t{1} << (e & 63);
    words_[e >> 6] = on ? words_[e >> 6] | bit : words_[e >> 6] & ~bit;
  }
  bool any() const { return (words_[0] | words_[1]) != 0; }
  ExceptionSet operator&(const ExceptionSet& o) const {
    return {words_[0] & o.words_[0], words_[1] & o.words_[1]};
  }
  ExceptionSet operator|(const ExceptionSet& o) const {
    return {words_[0] | o.words_[0], words_[1] | o.words_[1]};
  }
  ExceptionSet operator~() const { return {~words_[0], ~words_[1]}; }
  // Calls f(e) for every member, lowest number first.
  template <typename F>
  void forEach(F&& f) const {
    for (int w = 0; w < 2; ++w) {
      for (uint64_t bits = words_[w]; bits; bits &= bits - 1) f(64 * w + std::countr_zero(bits));
    }
  }

 private:
  ExceptionSet(uint64_t low, uint64_t high) : words_{low, high} {}
  std::array<uint64_t, 2> words_{};
};

class SystemControlSpace {
 public:
  static constexpr uint32_t kBase = 0xE000E000u;
  static constexpr uint32_t kSize = 0x1000u;
  static constexpr int kIrqCount = 64;  // ISER0/ISER1; the F103 uses fewer
  static constexpr int kExceptionCount = kFirstIrq + kIrqCount;
  static_assert(kExceptionCount <= 128, "ExceptionSet holds exceptions 0 to 127");

  SystemControlSpace(Scheduler& scheduler, ClockTree& clocks, FaultSink& faults);

  // Register access at `offset` from kBase; `size` 1, 2 or 4 bytes.
  uint32_t read(uint32_t offset, unsigned size);
  void write(uint32_t offset, unsigned size, uint32_t value);

  // Peripheral interrupt line of IRQ `irq` (level: pending while high and not active).
  void setIrqLine(int irq, bool high);
  void setPending(int exception);
  bool isPending(int exception) const;
  bool isActive(int exception) const { return active_.test(exception); }
  bool isEnabled(int exception) const;

  // The exception that would pre-empt the current execution now, given PRIMASK.
  std::optional<int> exceptionToTake(bool primask) const;
  // Exception entry and return as the NVIC sees them.
  void activate(int exception);
  void deactivate(int exception);
  bool anyActive() const;
  // Sets the fault status bits for a hard fault taken on `cfsrBits` (CFSR layout) and pends it.
  void raiseHardFault(uint32_t cfsrBits);

  uint32_t vtor() const { return vtor_; }
  // Configured priority of an exception (fixed negative values for reset, NMI and hard fault).
  int priority(int exception) const;
  // Called whenever an exception may have become takeable, so the CPU stops to check.
  std::function<void()> onMaybeTakeable;

 private:
  uint32_t readWord(uint32_t offset);
  void writeWord(uint32_t offset, uint32_t value, uint32_t lanes);
  void unmodelled(uint32_t offset, bool write, uint32_t value, unsigned size, const char* what);
  int groupPriority(int prio) const;
  ExceptionSet pendingSet() const { return pendingLatch_ | (line_ & ~active_); }
  void changed();

  // SysTick counter, counted lazily from an anchor.
  uint32_t systickCyclesPerCount() const;
  uint32_t systickValue() const;
  void systickRestart(uint32_t fromValue);
  void systickScheduleNext();
  void systickFire();

  Scheduler& scheduler_;
  ClockTree& clocks_;
  FaultSink& faults_;

  ExceptionSet enabled_;
  ExceptionSet pendingLatch_;
  ExceptionSet line_;
  ExceptionSet active_;
  std::array<uint8_t, kExceptionCount> priority_{};

  uint32_t vtor_ = 0;
  uint32_t priGroup_ = 0;
  uint32_t ccr_ = 0x200;  // STKALIGN set (r2p0 and later)
  uint32_t shcsr_ = 0;
  uint32_t cfsr_ = 0;
  uint32_t hfsr_ = 0;

  uint32_t stCtrl_ = 0;
  uint32_t stLoad_ = 0;
  bool stCountFlag_ = false;
  Cycles stAnchor_ = 0;
  uint32_t stAnchorValue_ = 0;
  Scheduler::EventId stEvent_ = 0;
};

}  // namespace tipctl::emu
