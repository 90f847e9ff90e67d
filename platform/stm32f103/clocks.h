// The clock frequencies in force, read back from the RCC configuration (rcc.cpp), and the tick
// set-up that follows a clock change (cortex.cpp).
#pragma once

#include <cstdint>

#include "stm32f1xx_hal.h"

namespace stm32f103 {

uint32_t sysclkHz();
uint32_t hclkHz();   // AHB, core and SysTick
uint32_t pclk1Hz();  // APB1: TIM3, TIM4, USART3, IWDG bus
uint32_t pclk2Hz();  // APB2: GPIO, ADC, SPI1
uint32_t adcClockHz();

// Programs SysTick for a 1 ms tick from the current HCLK at the given priority.
HAL_StatusTypeDef initTick(uint32_t priority);

}  // namespace stm32f103
