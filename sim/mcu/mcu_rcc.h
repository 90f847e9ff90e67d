// RCC of the virtual MCU: oscillator and PLL, bus dividers, flash wait states, the ADC prescaler
// and the peripheral clock gates.
//
// Contract: after reset the chip runs from HSI at 8 MHz with every divider at 1 and the ADC at
// PCLK2/2. The board has no crystal: HSE never becomes ready. A configuration beyond the chip's
// limits (SYSCLK 72 MHz, APB1 36 MHz, ADC 14 MHz, too few wait states) is refused with a board
// error and leaves the clocks as they were. Peripherals ask clockEnabled() before they accept a
// set-up; the clock listeners hear every change of HCLK.
#pragma once

#include <cstdint>
#include <functional>

#include "mcu/mcu_core.h"

namespace tipctl::sim {

class Rcc {
 public:
  static constexpr uint32_t kHsiHz = 8'000'000;

  explicit Rcc(McuCore& core) : core_(core) {}

  HAL_StatusTypeDef oscConfig(const RCC_OscInitTypeDef& osc);
  HAL_StatusTypeDef clockConfig(const RCC_ClkInitTypeDef& clk, uint32_t flashLatency);
  HAL_StatusTypeDef periphClkConfig(const RCC_PeriphCLKInitTypeDef& periph);
  void enableClock(RCC_Peripheral peripheral);
  bool clockEnabled(RCC_Peripheral peripheral) const { return (clocks_ >> peripheral) & 1u; }
  // Called after HCLK changed (SysTick counts it).
  void onHclkChange(std::function<void()> listener) { hclkChanged_ = std::move(listener); }

  uint32_t hclkHz() const { return hclkHz_; }
  uint32_t pclk2Hz() const { return pclk2Hz_; }
  uint32_t adcClockHz() const { return adcClkHz_; }
  uint32_t timerClockHz() const;  // APB1 timers (TIM3, TIM4)

 private:
  void recomputeBusClocks();

  McuCore& core_;
  std::function<void()> hclkChanged_;
  RCC_ClkInitTypeDef clk_{};
  uint32_t clocks_ = 0;
  uint32_t pllHz_ = 0;
  uint32_t sysclkHz_ = kHsiHz;
  uint32_t hclkHz_ = kHsiHz;
  uint32_t pclk1Hz_ = kHsiHz;
  uint32_t pclk2Hz_ = kHsiHz;
  uint32_t apb1Divider_ = 1;
  uint32_t adcPrescaler_ = 2;
  uint32_t adcClkHz_ = kHsiHz / 2;
};

}  // namespace tipctl::sim
