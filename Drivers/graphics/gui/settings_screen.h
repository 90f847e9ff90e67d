// Settings menu, the PID, contrast, boost and sleep editors, and the tip management screens.
#pragma once

struct screen_t;

// Sets up scr as the settings menu, then registers and builds the editor and tip screens.
void settings_screen_setup(screen_t* scr);
