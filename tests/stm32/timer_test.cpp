// Timers: the heater PWM on TIM4 channel 3 and the measurement timer TIM3 with its update
// interrupt.
#include <gtest/gtest.h>

#include "firmware_hooks.h"
#include "stm32f103/memory_map.h"
#include "stm32f103/tim_regs.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

// Takes TIM4 and TIM3 through the timer calls and checks the register values they leave in RAM.
// Each heater test begins with a fixture that sets up the time base, clock source, PWM and channel
// 3 in that order, leaving the output configured but stopped. The measurement tests build their
// own TIM3 handle and preset the flags that hardware would raise. Both get their handle from this
// helper, which zeroes it before filling in an up-counting time base.
TIM_HandleTypeDef timeBase(TIM_TypeDef* instance, uint32_t prescaler, uint32_t period) {
  TIM_HandleTypeDef htim{};
  htim.Instance = instance;
  htim.Init.Prescaler = prescaler;
  htim.Init.CounterMode = TIM_COUNTERMODE_UP;
  htim.Init.Period = period;
  htim.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
  return htim;
}

class HeaterPwm : public testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a half-configured
  // timer.
  void SetUp() override {
    ASSERT_EQ(HAL_TIM_Base_Init(&pwm), HAL_OK);
    TIM_ClockConfigTypeDef internal{TIM_CLOCKSOURCE_INTERNAL, 0, 0, 0};
    ASSERT_EQ(HAL_TIM_ConfigClockSource(&pwm, &internal), HAL_OK);
    ASSERT_EQ(HAL_TIM_PWM_Init(&pwm), HAL_OK);
    TIM_OC_InitTypeDef oc{};
    oc.OCMode = TIM_OCMODE_PWM1;
    // The counter runs from 0 to 1500, which is 1501 counts, and the output is active for 750 of
    // them, about half.
    oc.Pulse = 750;
    oc.OCPolarity = TIM_OCPOLARITY_HIGH;
    oc.OCFastMode = TIM_OCFAST_DISABLE;
    ASSERT_EQ(HAL_TIM_PWM_ConfigChannel(&pwm, &oc, TIM_CHANNEL_3), HAL_OK);
  }

  TIM_HandleTypeDef pwm = timeBase(TIM4, 16, 1500);
};

TEST_F(HeaterPwm, Channel3IsPwmMode1WithPreloadAndStaysOffUntilStarted) {
  EXPECT_EQ(TIM4->PSC, 16u);
  EXPECT_EQ(TIM4->ARR, 1500u);
  EXPECT_EQ(TIM4->CCMR2, 0x68u) << "OC3M = 110 (PWM 1), OC3PE, CC3S = output";
  EXPECT_EQ(TIM4->CCER, 0u) << "output disabled, active high";
  // CCR is indexed from zero, so channel 3 is CCR[2].
  EXPECT_EQ(TIM4->CCR[2], 750u);
  EXPECT_EQ(TIM4->EGR, 1u) << "UG: prescaler loaded";
  EXPECT_EQ(TIM4->DIER, 0u) << "no TIM4 interrupt source";
  // One entry although two init calls ran: the PWM init must not run the base set-up hook a second
  // time.
  EXPECT_EQ(firmware_hooks::calls(), std::vector<std::string>{"HAL_TIM_Base_MspInit TIM4"});
}

TEST_F(HeaterPwm, StartAndStopSwitchTheOutputAndRepeatsAreHarmless) {
  // The second round must succeed and leave the same bits, which a toggling write would not.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(HAL_TIM_PWM_Start(&pwm, TIM_CHANNEL_3), HAL_OK);
  EXPECT_EQ(TIM4->CCER, 0x100u) << "CC3E";
  EXPECT_EQ(TIM4->CR1 & 1u, 1u) << "CEN";
  for (int i = 0; i < 2; ++i) ASSERT_EQ(HAL_TIM_PWM_Stop(&pwm, TIM_CHANNEL_3), HAL_OK);
  EXPECT_EQ(TIM4->CCER, 0u);
  __HAL_TIM_SET_COMPARE(&pwm, TIM_CHANNEL_3, 1200);
  EXPECT_EQ(TIM4->CCR[2], 1200u);
}

TEST_F(HeaterPwm, UnknownChannelCodesTouchNoRegister) {
  // Channel codes go up in steps of 4, so channel 3 is 8. 0x10 and 0x40 lie past channel 4, and
  // 0x3 falls between two codes; a plain division by 4 would turn it into channel 1.
  EXPECT_EQ(HAL_TIM_PWM_Start(&pwm, 0x10), HAL_ERROR);
  HAL_TIM_SetCompare(&pwm, 0x3, 99);
  HAL_TIM_SetCompare(&pwm, 0x40, 99);
  for (uint32_t ccr : TIM4->CCR) EXPECT_NE(ccr, 99u);
  EXPECT_EQ(TIM4->CCER, 0u);
}

// Both registers count from zero: 6001 clocks per count times 11 counts is 66011 timer clocks per
// update.
TEST(MeasurementTimer, UpdatesEvery11CountsOf6001WithItsInterrupt) {
  TIM_HandleTypeDef tim3 = timeBase(TIM3, 6000, 10);
  ASSERT_EQ(HAL_TIM_Base_Init(&tim3), HAL_OK);
  TIM_MasterConfigTypeDef master{TIM_TRGO_RESET, TIM_MASTERSLAVEMODE_DISABLE};
  ASSERT_EQ(HAL_TIMEx_MasterConfigSynchronization(&tim3, &master), HAL_OK);
  // Checked before the interrupt is enabled, because an update flag still set would raise it at
  // once.
  EXPECT_EQ(TIM3->SR & 1u, 0u) << "the UG update does not count as a period";
  ASSERT_EQ(HAL_TIM_Base_Start_IT(&tim3), HAL_OK);
  EXPECT_EQ(TIM3->PSC, 6000u);
  EXPECT_EQ(TIM3->ARR, 10u);
  EXPECT_EQ(TIM3->DIER, 1u) << "UIE";
  EXPECT_EQ(TIM3->CR1, 1u) << "CEN, counting up, no preload";
  EXPECT_EQ(TIM3->CR2 & 0x70u, 0u) << "MMS reset";
}

TEST(MeasurementTimer, InterruptCallsBackOncePerUpdateAndClearsOnlyTheUpdateFlag) {
  TIM_HandleTypeDef tim3 = timeBase(TIM3, 6000, 10);
  TIM3->DIER = 1u;
  HAL_TIM_IRQHandler(&tim3);  // no update pending: nothing
  // Only the update interrupt is enabled in DIER, so the capture/compare flag must cause no
  // callback and must stay pending.
  TIM3->SR = 0x3u;            // update and capture/compare 1 pending
  HAL_TIM_IRQHandler(&tim3);
  EXPECT_EQ(firmware_hooks::calls(),
            std::vector<std::string>{"HAL_TIM_PeriodElapsedCallback TIM3"});
  // SR flags clear on writing 0: the write must be 0 for UIF and 1 for every other flag.
  EXPECT_EQ(TIM3->SR, ~1u);
}

}  // namespace
