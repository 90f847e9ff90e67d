// The chip's clock tree as the RCC registers set it, in cycles of SYSCLK per peripheral clock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tipctl::emu {

// Every peripheral clock is SYSCLK divided by integers, so each model counts its clock as a
// whole number of SYSCLK cycles. Listeners re-anchor running counters when a divider changes.
struct ClockTree {
  uint32_t sysclkHz = 8'000'000;  // HSI after reset
  uint32_t ahbDiv = 1;            // HPRE
  uint32_t apb1Div = 1;           // PPRE1
  uint32_t apb2Div = 1;           // PPRE2
  uint32_t adcDiv = 2;            // ADCPRE

  uint32_t hclkCycles() const { return ahbDiv; }
  uint32_t pclk1Cycles() const { return ahbDiv * apb1Div; }
  uint32_t pclk2Cycles() const { return ahbDiv * apb2Div; }
  // Timers on APB1 run at twice PCLK1 whenever the APB1 divider is not 1.
  uint32_t apb1TimerCycles() const { return apb1Div == 1 ? ahbDiv : ahbDiv * apb1Div / 2; }
  uint32_t adcCycles() const { return pclk2Cycles() * adcDiv; }

  // Called before a change takes effect (so counters can settle at the old rate) and after it.
  std::vector<std::function<void(bool before)>> listeners;
  void notify(bool before) const {
    for (const auto& l : listeners) l(before);
  }
};

}  // namespace tipctl::emu
