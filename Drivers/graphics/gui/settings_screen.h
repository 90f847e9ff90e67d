// Settings menu, the PID, contrast, boost and sleep editors, and the tip management screens.
#pragma once

#include "screen.h"

// Sets up scr as the settings menu, then registers and builds the editor and tip screens.
void settings_screen_setup(screen_t* scr);
// Input of the PID editor: the default handling, except that every event is dropped while an
// automatic tuning run is under way; the finished run is collected here.
int pid_screenProcessInput(screen_t* scr, RE_Rotation_t input, RE_State_t* state);
