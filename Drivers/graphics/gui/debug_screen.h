// Two hidden debug screens: controller internals, and regulation to a raw ADC set point.
#pragma once

#include <cstdint>

#include "stm32f1xx_hal.h"

#include "screen.h"

// Start-up hands over the heater PWM timer; the screens do not use it.
void setPWM_tim(TIM_HandleTypeDef* tim);

void debug_screen_setup(screen_t* scr);
void debug_screen2_setup(screen_t* scr);
