// The heater fault notice: once the heater guard has latched a fault it replaces every screen
// until the power is cycled.
#pragma once

#include "heater_guard.h"

// Draws the notice for `fault` and sends it to the display.
void heater_fault_screen_draw(heater_fault_t fault);
