// Bounded busy waits: every wait on a register flag in this backend gives up after a time budget.
//
// The budget is counted in loop passes, not in ticks, so a wait is bounded even with interrupts
// masked or before SysTick runs. A pass of the polling loop takes at least MIN_CYCLES_PER_SPIN
// core cycles (a register load, a test, a branch, a decrement), so a budget of N passes lasts at
// least N * MIN_CYCLES_PER_SPIN cycles of the current HCLK: the wait lasts at least the time
// asked for, and at most a few times it when the bus is slow.
#pragma once

#include <cstdint>

#include "clocks.h"

namespace stm32f103 {

constexpr uint32_t MIN_CYCLES_PER_SPIN = 4;

class SpinBudget {
 public:
  static SpinBudget milliseconds(uint32_t ms) { return SpinBudget(spins(ms, 1000u)); }
  static SpinBudget microseconds(uint32_t us) { return SpinBudget(spins(us, 1000000u)); }

  // Polls done() until it returns true (then true) or the budget is spent (then false). The
  // budget is shared by successive calls, so one budget can bound a whole transfer.
  template <typename Done>
  bool until(Done done) {
    while (!done()) {
      if (left_ == 0) return false;
      --left_;
      asm volatile("");  // keeps a pure delay loop from being folded away
    }
    return true;
  }

  // Spends the whole budget: a delay of at least the budget's time.
  void spend() {
    until([] { return false; });
  }

 private:
  explicit SpinBudget(uint32_t spins) : left_(spins) {}

  // Cycles per unit are rounded up, and only the multiplication is 64 bit wide (no 64-bit
  // division routine is pulled into the image).
  static uint32_t spins(uint32_t amount, uint32_t unitsPerSecond) {
    const uint32_t cyclesPerUnit = (hclkHz() + unitsPerSecond - 1) / unitsPerSecond;
    const uint64_t n = static_cast<uint64_t>(amount) * cyclesPerUnit / MIN_CYCLES_PER_SPIN + 1;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  }

  uint32_t left_;
};

}  // namespace stm32f103
