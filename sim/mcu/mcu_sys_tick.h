// SysTick and the library's millisecond tick that its handler counts.
//
// Contract: the counter runs from HCLK (or HCLK/8) with a 24-bit reload and pends exception 15
// once per period, counted from the last (re)start; a change of HCLK or of the clock source
// restarts the period from that instant. HAL_Init starts it at 1 ms on the reset clock.
// delayMs waits as the library does (one tick more than asked) and faults when the tick cannot
// advance (interrupts masked, inside a handler, nothing scheduled, or no tick for a second).
#pragma once

#include <cstdint>

#include "mcu/exact_steps.h"
#include "mcu/mcu_core.h"
#include "mcu/mcu_rcc.h"

namespace tipctl::sim {

class SysTick {
 public:
  SysTick(McuCore& core, const Rcc& rcc);

  // Reload = ticks - 1, counting HCLK from now; 1 (refused) if the reload does not fit 24 bits.
  // config() is the firmware's call, start() the library's own at HAL_Init.
  uint32_t config(uint32_t ticks);
  uint32_t start(uint32_t ticks);
  // HCLK changed: the period restarts now.
  void hclkChanged() {
    if (running_) restartPeriod();
  }
  void clockSource(uint32_t source);
  // Nanoseconds between SysTick interrupts as configured (0 if not running).
  uint64_t periodNs() const;

  void incTick() { ++tick_; }
  // The tick's value at power-up (0 on the chip); a value near 2^32 puts its wrap into a run.
  void setTick(uint32_t ms) { tick_ = ms; }
  uint32_t tick() const { return tick_; }
  void delayMs(uint32_t ms);

 private:
  void restartPeriod();
  void scheduleNext();

  McuCore& core_;
  const Rcc& rcc_;
  bool running_ = false;
  uint32_t reload_ = 0;
  bool fromHclk_ = true;
  uint64_t startNs_ = 0;
  uint64_t count_ = 0;
  ExactSteps steps_;  // the instants of count_ + 1, + 2, ...
  uint32_t tick_ = 0;
};

}  // namespace tipctl::sim
