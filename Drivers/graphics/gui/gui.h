// Assembly of the user interface: registers every screen with the screen manager at start-up.
#pragma once

// Registers and sets up all screens, splash first; called once by start-up after UG_Init and
// before oled_init.
void guiInit(void);
