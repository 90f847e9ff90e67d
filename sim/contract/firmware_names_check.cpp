// Binds the chip contract to the firmware's own names: a value that differs fails to compile.
#include "contract/chip_contract.h"
#include "main.h"
#include "stm32f1xx_hal.h"

namespace tipctl::chip {
namespace {

constexpr bool sameIrq(IRQn_Type firmware, int contract) {
  return static_cast<int>(firmware) == contract;
}

static_assert(sameIrq(EXTI0_IRQn, irq::kExti0));
static_assert(sameIrq(EXTI1_IRQn, irq::kExti1));
static_assert(sameIrq(DMA1_Channel1_IRQn, irq::kDma1Channel1));
static_assert(sameIrq(EXTI9_5_IRQn, irq::kExti9_5));
static_assert(sameIrq(TIM3_IRQn, irq::kTim3));
static_assert(sameIrq(TIM4_IRQn, irq::kTim4));
static_assert(exception::fromIrq(SysTick_IRQn) == exception::kSysTick);

static_assert(LOOP_PASS_IDLE == pass::kIdle);
static_assert(LOOP_PASS_MEASUREMENT == pass::kMeasurement);
static_assert(LOOP_PASS_UI == pass::kUi);

}  // namespace
}  // namespace tipctl::chip
