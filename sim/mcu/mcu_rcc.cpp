// Clock configuration and its limits.
#include "mcu/mcu_rcc.h"

#include <algorithm>
#include <iterator>

namespace tipctl::sim {

namespace {
constexpr uint32_t kPllMulMin = 2;
constexpr uint32_t kPllMulMax = 16;
constexpr uint32_t kSysclkMaxHz = 72'000'000;
constexpr uint32_t kPclk1MaxHz = 36'000'000;
constexpr uint32_t kAdcClockMaxHz = 14'000'000;
// Highest SYSCLK for 0 and 1 flash wait states (2 wait states reach the maximum).
constexpr uint32_t kZeroWaitMaxHz = 24'000'000;
constexpr uint32_t kOneWaitMaxHz = 48'000'000;
}  // namespace

// Checks run in order and the first failure ends the call, so a request for HSE returns before the
// PLL fields of the same request are looked at.
HAL_StatusTypeDef Rcc::oscConfig(const RCC_OscInitTypeDef& osc) {
  core_.log("HAL_RCC_OscConfig");
  if (core_.shouldFail("HAL_RCC_OscConfig")) return HAL_ERROR;
  if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSE) && osc.HSEState == RCC_HSE_ON) {
    core_.error("HAL_RCC_OscConfig",
                "the station has no external crystal: HSE never becomes ready");
    return HAL_TIMEOUT;
  }
  if (osc.PLL.PLLState == RCC_PLL_ON) {
    if (osc.PLL.PLLSource != RCC_PLLSOURCE_HSI_DIV2) {
      core_.error("HAL_RCC_OscConfig", "PLL source must be HSI/2 on this board");
      return HAL_ERROR;
    }
    // HSI/2 is 4 MHz, so a multiplier of 16 gives 64 MHz. Testing the range first also keeps the
    // product from overflowing on a huge multiplier.
    if (osc.PLL.PLLMUL < kPllMulMin || osc.PLL.PLLMUL > kPllMulMax ||
        (kHsiHz / 2u) * osc.PLL.PLLMUL > kSysclkMaxHz) {
      core_.error("HAL_RCC_OscConfig", "PLL multiplier out of range");
      return HAL_ERROR;
    }
    // Only remembers the PLL output; the system clock does not follow until clockConfig() selects
    // the PLL.
    pllHz_ = (kHsiHz / 2u) * osc.PLL.PLLMUL;
  } else if (osc.PLL.PLLState == RCC_PLL_OFF) {
    // A PLL state that is neither on nor off skips both branches and keeps the earlier frequency.
    pllHz_ = 0;
  }
  return HAL_OK;
}

// Everything is worked out in local variables and stored after the last check, so a refused call
// leaves the running clocks intact.
HAL_StatusTypeDef Rcc::clockConfig(const RCC_ClkInitTypeDef& clk, uint32_t latency) {
  core_.log("HAL_RCC_ClockConfig");
  if (core_.shouldFail("HAL_RCC_ClockConfig")) return HAL_ERROR;
  // When the call does not select SYSCLK, the present frequency stays and the wait states are
  // still checked against it.
  uint32_t sysclk = sysclkHz_;
  if (clk.ClockType & RCC_CLOCKTYPE_SYSCLK) {
    if (clk.SYSCLKSource == RCC_SYSCLKSOURCE_PLLCLK) {
      if (pllHz_ == 0) {
        core_.error("HAL_RCC_ClockConfig", "PLL selected as system clock while it is off");
        return HAL_ERROR;
      }
      sysclk = pllHz_;
    } else if (clk.SYSCLKSource == RCC_SYSCLKSOURCE_HSI) {
      sysclk = kHsiHz;
    } else {
      core_.error("HAL_RCC_ClockConfig", "system clock source not available on this board");
      return HAL_ERROR;
    }
  }
  // 8 MHz needs no wait state, 48 MHz needs one and 64 MHz needs two; more than needed is
  // accepted.
  const uint32_t needed = sysclk <= kZeroWaitMaxHz ? 0u : sysclk <= kOneWaitMaxHz ? 1u : 2u;
  if (latency < needed) {
    core_.error("HAL_RCC_ClockConfig", "too few flash wait states for the system clock");
    return HAL_ERROR;
  }
  // A divider the call does not select keeps its earlier value. clk_ starts zeroed, so a divider
  // can be 0 here; the max() calls turn that into 1 before it divides.
  const uint32_t ahb =
      (clk.ClockType & RCC_CLOCKTYPE_HCLK) ? clk.AHBCLKDivider : clk_.AHBCLKDivider;
  const uint32_t apb1 = (clk.ClockType & RCC_CLOCKTYPE_PCLK1) ? clk.APB1CLKDivider : apb1Divider_;
  const uint32_t apb2 =
      (clk.ClockType & RCC_CLOCKTYPE_PCLK2) ? clk.APB2CLKDivider : clk_.APB2CLKDivider;
  const uint32_t hclk = sysclk / std::max(ahb, 1u);
  // At an HCLK of 64 MHz a divider of 1 is refused, while 2 gives 32 MHz and passes.
  if (hclk / std::max(apb1, 1u) > kPclk1MaxHz) {
    core_.error("HAL_RCC_ClockConfig", "APB1 clock above 36 MHz");
    return HAL_ERROR;
  }
  // The copy also brings in fields the call did not select, so the merged dividers must be written
  // over it. The APB1 divider in force lives in apb1Divider_, not in clk_.
  clk_ = clk;
  clk_.AHBCLKDivider = std::max(ahb, 1u);
  clk_.APB2CLKDivider = std::max(apb2, 1u);
  apb1Divider_ = std::max(apb1, 1u);
  sysclkHz_ = sysclk;
  const uint32_t oldHclk = hclkHz_;
  recomputeBusClocks();
  // Called last, so the listener finds all bus clocks updated; a call that leaves HCLK the same
  // does not wake it.
  if (hclkHz_ != oldHclk && hclkChanged_) hclkChanged_();
  return HAL_OK;
}

// Works down the clock tree, each step using the one before it, in whole hertz. With SYSCLK at 64
// MHz, AHB and APB2 at 1 and an ADC prescaler of 6, the ADC clock is 10,666,666 Hz.
void Rcc::recomputeBusClocks() {
  hclkHz_ = sysclkHz_ / std::max(clk_.AHBCLKDivider, 1u);
  pclk1Hz_ = hclkHz_ / apb1Divider_;
  pclk2Hz_ = hclkHz_ / std::max(clk_.APB2CLKDivider, 1u);
  adcClkHz_ = pclk2Hz_ / adcPrescaler_;
}

HAL_StatusTypeDef Rcc::periphClkConfig(const RCC_PeriphCLKInitTypeDef& periph) {
  core_.log("HAL_RCCEx_PeriphCLKConfig");
  if (core_.shouldFail("HAL_RCCEx_PeriphCLKConfig")) return HAL_ERROR;
  if (periph.PeriphClockSelection & RCC_PERIPHCLK_ADC) {
    const uint32_t div = periph.AdcClockSelection;
    // The accepted constants serve directly as the divisor below, so this test must come before
    // the division.
    if (div != RCC_ADCPCLK2_DIV2 && div != RCC_ADCPCLK2_DIV4 && div != RCC_ADCPCLK2_DIV6 &&
        div != RCC_ADCPCLK2_DIV8) {
      core_.error("HAL_RCCEx_PeriphCLKConfig", "ADC prescaler must be 2, 4, 6 or 8");
      return HAL_ERROR;
    }
    // Uses PCLK2 as it stands at this call: at 64 MHz a prescaler of 4 gives 16 MHz and is
    // refused, 6 passes.
    if (pclk2Hz_ / div > kAdcClockMaxHz) {
      core_.error("HAL_RCCEx_PeriphCLKConfig", "ADC clock above 14 MHz");
      return HAL_ERROR;
    }
    adcPrescaler_ = div;
    recomputeBusClocks();
  }
  return HAL_OK;
}

// With HCLK at 64 MHz and an APB1 divider of 2, PCLK1 is 32 MHz and the timers still count at 64
// MHz.
uint32_t Rcc::timerClockHz() const {
  // APB1 timers run at twice PCLK1 whenever the APB1 divider is not 1.
  return apb1Divider_ == 1 ? pclk1Hz_ : pclk1Hz_ * 2u;
}

void Rcc::enableClock(RCC_Peripheral peripheral) {
  // Indexed by the RCC_Peripheral value, so the names must keep the order of that enumeration; a
  // value past the end is logged as "?".
  static constexpr const char* kNames[] = {"AFIO", "GPIOA", "GPIOB", "DMA1", "ADC1",
                                           "ADC2", "SPI1",  "TIM3",  "TIM4", "USART3"};
  core_.log("HAL_RCC_PeriphClockEnable", peripheral < std::size(kNames) ? kNames[peripheral] : "?");
  clocks_ |= 1u << peripheral;
}

}  // namespace tipctl::sim
