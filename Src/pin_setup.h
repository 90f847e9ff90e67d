// Small set-up helpers shared by start-up and the peripheral set-up hooks.
#pragma once

#include "stm32f1xx_hal.h"

// Configures `pins` of `port` alike, without pull resistors.
inline void configurePins(GPIO_TypeDef* port, uint32_t pins, uint32_t mode, uint32_t speed) {
  GPIO_InitTypeDef init{};
  init.Pin = pins;
  init.Mode = mode;
  init.Pull = GPIO_NOPULL;
  init.Speed = speed;
  HAL_GPIO_Init(port, &init);
}

// Every interrupt runs at pre-emption priority 0, so none ever pre-empts another.
inline void enableInterrupt(IRQn_Type irq) {
  HAL_NVIC_SetPriority(irq, 0, 0);
  HAL_NVIC_EnableIRQ(irq);
}
