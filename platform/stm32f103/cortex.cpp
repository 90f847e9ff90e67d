// Core services: library init, the 1 ms tick (SysTick), and interrupt priorities and enables
// (NVIC and the system handler priority registers).
#include "clocks.h"
#include "cortex_regs.h"
#include "flash_regs.h"
#include "memory_map.h"
#include "register_access.h"
#include "stm32f1xx_hal.h"
#include "stm32f1xx_hal_conf.h"

using namespace stm32f103;

namespace {

constexpr uint32_t TICKS_PER_SECOND = 1000;
constexpr uint32_t IRQ_BITS_PER_REGISTER = 32;
constexpr uint32_t PRIGROUP_MAX = SCB_AIRCR_PRIGROUP_Msk >> SCB_AIRCR_PRIGROUP_Pos;

volatile uint32_t tickCount = 0;

uint32_t priorityGrouping() {
  return readField(SCB->AIRCR, SCB_AIRCR_PRIGROUP_Msk, SCB_AIRCR_PRIGROUP_Pos);
}

// The 4-bit priority value for a pre-emption and a sub-priority under the current grouping:
// PRIGROUP g splits the 8-bit field at bit g+1, so with 4 implemented bits there are
// min(7 - g, 4) pre-emption bits and the rest are sub-priority bits.
uint32_t encodePriority(uint32_t preempt, uint32_t sub) {
  const uint32_t group = priorityGrouping();
  const uint32_t groupBits = PRIGROUP_MAX - group;
  const uint32_t preemptBits = groupBits > NVIC_PRIO_BITS ? NVIC_PRIO_BITS : groupBits;
  const uint32_t subBits = NVIC_PRIO_BITS - preemptBits;
  const uint32_t preemptMask = (1u << preemptBits) - 1;
  const uint32_t subMask = (1u << subBits) - 1;
  return ((preempt & preemptMask) << subBits) | (sub & subMask);
}

}  // namespace

HAL_StatusTypeDef stm32f103::initTick(uint32_t priority) {
  if (HAL_SYSTICK_Config(hclkHz() / TICKS_PER_SECOND) != 0) return HAL_ERROR;
  HAL_NVIC_SetPriority(SysTick_IRQn, priority, 0);
  return HAL_OK;
}

// Prefetch on, all priority bits to pre-emption, a 1 ms tick from the reset clock (HSI), then
// the firmware's low-level set-up hook.
HAL_StatusTypeDef HAL_Init(void) {
  setBits(FLASH->ACR, FLASH_ACR_PRFTBE);
  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  if (initTick(TICK_INT_PRIORITY) != HAL_OK) return HAL_ERROR;
  HAL_MspInit();
  return HAL_OK;
}

void HAL_IncTick(void) { tickCount = tickCount + 1; }

uint32_t HAL_GetTick(void) { return tickCount; }

// One extra tick makes the wait at least Delay ms whatever the phase of the tick at the call.
void HAL_Delay(uint32_t Delay) {
  const uint32_t start = HAL_GetTick();
  const uint32_t wait = Delay < UINT32_MAX ? Delay + 1 : Delay;
  while (HAL_GetTick() - start < wait) {
  }
}

uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb) {
  if (TicksNumb == 0 || TicksNumb - 1 > SysTick_LOAD_MAX) return 1;
  SysTick->LOAD = TicksNumb - 1;
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
  return 0;
}

void HAL_SYSTICK_CLKSourceConfig(uint32_t CLKSource) {
  if (CLKSource == SYSTICK_CLKSOURCE_HCLK) {
    setBits(SysTick->CTRL, SysTick_CTRL_CLKSOURCE);
  } else {
    clearBits(SysTick->CTRL, SysTick_CTRL_CLKSOURCE);
  }
}

// Nothing to do beyond the tick, which the firmware's SysTick_Handler counts itself.
void HAL_SYSTICK_IRQHandler(void) {}

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup) {
  const uint32_t kept = SCB->AIRCR & ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk);
  SCB->AIRCR = kept | SCB_AIRCR_VECTKEY |
               ((PriorityGroup << SCB_AIRCR_PRIGROUP_Pos) & SCB_AIRCR_PRIGROUP_Msk);
}

// Interrupts (IRQn >= 0) take their priority from the NVIC, system handlers from SCB->SHP; the
// priority sits in the upper, implemented bits of the byte.
void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority) {
  const auto value =
      static_cast<uint8_t>(encodePriority(PreemptPriority, SubPriority) << NVIC_PRIO_UNUSED_BITS);
  if (IRQn >= 0) {
    NVIC->IP[static_cast<uint32_t>(IRQn)] = value;
    return;
  }
  // A system handler's exception number is IRQn + 16, which equals IRQn & 0xF for -16 < IRQn < 0.
  const int32_t exception =
      static_cast<int32_t>(static_cast<uint32_t>(IRQn) & EXCEPTION_NUMBER_Msk);
  if (exception >= SCB_SHP_FIRST_EXCEPTION) SCB->SHP[exception - SCB_SHP_FIRST_EXCEPTION] = value;
}

// System handlers are always enabled; only interrupts have an enable bit.
void HAL_NVIC_EnableIRQ(IRQn_Type IRQn) {
  if (IRQn < 0) return;
  const auto irq = static_cast<uint32_t>(IRQn);
  NVIC->ISER[irq / IRQ_BITS_PER_REGISTER] = 1u << (irq % IRQ_BITS_PER_REGISTER);
}
