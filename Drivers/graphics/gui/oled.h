// The screen manager: the list of screens, the current one, switching, refresh and drawing.
#pragma once

#include <cstdint>

#include "rotary_encoder.h"
#include "screen.h"

// Registers a screen with index; the caller fills in its hooks. Halts when out of memory.
screen_t* oled_addScreen(uint8_t index);
// Makes the splash screen current and runs its init.
void oled_init(void);
// Runs the current screen's update hook, if any.
void oled_update(void);
// Hands one encoder event to the current screen and switches if it asks for a registered screen.
void oled_processInput(RE_Rotation_t input, RE_State_t* state);
// Draws the current screen and sends the frame to the panel.
void oled_draw(void);
// Index of the current screen; NO_CURRENT_SCREEN before oled_init.
constexpr int NO_CURRENT_SCREEN = -1;
int oled_currentScreenIndex(void);
