// Assembly of the user interface: registers every top-level screen and runs its setup.
#include "gui.h"

#include "calibration_screen.h"
#include "debug_screen.h"
#include "main_screen.h"
#include "oled.h"
#include "screen.h"
#include "settings_screen.h"
#include "splash.h"
#include "widgets.h"

// The registration order is the order screens are searched in when switching; the splash screen
// must come first, oled_init starts with it.
void guiInit(void) {
  splash_setup(oled_addScreen(screen_splash));
  main_screen_setup(oled_addScreen(screen_main));
  debug_screen_setup(oled_addScreen(screen_debug));
  debug_screen2_setup(oled_addScreen(screen_debug2));
  settings_screen_setup(oled_addScreen(screen_settings));
  calibration_screen_setup(oled_addScreen(screen_edit_calibration_wait));
}
