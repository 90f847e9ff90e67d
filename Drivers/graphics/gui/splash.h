// Splash screen: the station's logo, shown for a second after power-up.
#pragma once

#include <cstdint>

#include "screen.h"

// How long the logo stays up before the main screen follows, in milliseconds.
#define SPLASH_TIMEOUT 1000u
// How long it stays up when start-up repaired the stored settings, with a line saying so above
// the logo.
#define SPLASH_NOTICE_TIMEOUT 3000u

// Fills the splash screen's hooks.
void splash_setup(screen_t* scr);
// Screen hooks: init notes the entry time, draw paints the logo (and the notice of repaired
// settings), processInput asks for the main screen once the logo has been up long enough.
void splash_init(screen_t* scr);
void splash_draw(screen_t* scr);
int splash_processInput(screen_t* scr, RE_Rotation_t input, RE_State_t* state);
