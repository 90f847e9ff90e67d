// Interrupt vectors: every handler runs at the same priority, so none pre-empts another.
#include "main.h"

void NMI_Handler(void) {}

// Fault exceptions stop the firmware for good; the watchdog is not running, so only a power
// cycle or reset ends the halt.
void HardFault_Handler(void) {
  for (;;) {
  }
}

void MemManage_Handler(void) {
  for (;;) {
  }
}

void BusFault_Handler(void) {
  for (;;) {
  }
}

void UsageFault_Handler(void) {
  for (;;) {
  }
}

void SVC_Handler(void) {}

void DebugMon_Handler(void) {}

void PendSV_Handler(void) {}

void SysTick_Handler(void) {
  HAL_IncTick();
  HAL_SYSTICK_IRQHandler();
}

void EXTI0_IRQHandler(void) { HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_0); }

void EXTI1_IRQHandler(void) { HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_1); }

// Lines 5-9 share one vector: the wake input (6) and the encoder button (5).
void EXTI9_5_IRQHandler(void) {
  HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_6);
  HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_5);
}

void DMA1_Channel1_IRQHandler(void) { HAL_DMA_IRQHandler(&hdma_adc1); }

void TIM3_IRQHandler(void) { HAL_TIM_IRQHandler(&temp_measure_tim3); }

// Enabled in the interrupt controller, but no TIM4 interrupt source is ever switched on.
void TIM4_IRQHandler(void) { HAL_TIM_IRQHandler(&pwm_tim4); }
