// Main screen: tip and set temperature, power, mode, tip, ambient; "NO IRON" when unplugged.
#pragma once

#include "screen.h"

// Builds the main screen's widgets on the screen registered as screen_main.
void main_screen_setup(screen_t* scr);
