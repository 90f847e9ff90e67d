// A scripted stand-in for the platform seam, for unit tests of single control-core modules: the
// test sets the tick, the pin levels and the ADC ring, and reads back what the module drove.
#pragma once

#include <cstdint>
#include <vector>

#include "stm32f1xx_hal.h"
#include "world/flash_page.h"

namespace fake {

struct PinWrite {
  uint32_t tick;
  bool high;
};

// Time moves only when the test says so.
void setTick(uint32_t ms);
void advance(uint32_t ms);
uint32_t tick();

// Input levels seen by HAL_GPIO_ReadPin; outputs written by the module.
void setPin(GPIO_TypeDef* port, uint16_t pin, bool high);
bool pin(GPIO_TypeDef* port, uint16_t pin);
const std::vector<PinWrite>& buzzerWrites();

// What the module did to the heater PWM (TIM4 channel 3).
bool pwmRunning();
uint32_t pwmCompare();

// Every sample of the ADC ring set to these values.
void fillAdcRing(uint16_t iron, uint16_t coldJunction);

// The settings page and its backup page, kept by the virtual board's FlashPage: erase sets 0xFF;
// a half-word can be programmed only where erased, or to 0x0000. After cutPowerAfter(n) the
// n+1-th and later operations do nothing; cutPowerAfter(-1) switches the power back on.
uint8_t* flashPage();
tipctl::world::FlashPage& flashPages();
// Erases of the settings page: one for each save that wrote the record.
int flashErases();
int flashPrograms();
void cutPowerAfter(int operations);

// Interrupt masking as the module uses it: depth of nested __disable_irq calls.
int irqMaskDepth();

}  // namespace fake

// The heater PWM timer handle tests pass to ironInit.
extern TIM_HandleTypeDef fakePwmTimer;
