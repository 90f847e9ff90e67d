// Splash screen: the station's logo, shown for a second after power-up.
#pragma once

#include <cstdint>

struct screen_t;

// How long the logo stays up before the main screen follows, in milliseconds.
#define SPLASH_TIMEOUT 1000u

// Fills the splash screen's hooks.
void splash_setup(screen_t* scr);
