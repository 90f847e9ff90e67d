// Splash screen: draws the logo and hands over to the main screen once SPLASH_TIMEOUT has passed.
// When start-up repaired the stored settings, a line above the logo says so, and the logo stays
// up long enough to read it.
#include "splash.h"

#include <cstring>

#include "screen.h"
#include "settings.h"
#include "splash_logo.h"
#include "ssd1306.h"
#include "stm32f1xx_hal.h"
#include "widgets.h"

static_assert(sizeof(logo) == LOGO_WIDTH * ((LOGO_HEIGHT + 7) / 8), "logo is 85 x 6 bands");

// Top-left corner of the logo: centred horizontally, below the top band.
static constexpr UG_S16 LOGO_X = 22;
static constexpr UG_S16 LOGO_Y = 15;
// The notice, centred in the band above the logo.
static constexpr char NOTICE_TEXT[] = "SETTINGS REPAIRED";
static constexpr UG_S16 PANEL_WIDTH = 128;
static constexpr UG_S16 NOTICE_Y = 3;

static UG_BMP bmp;
static uint32_t splash_time;

// Notes the entry time and points the bitmap record at the logo.
void splash_init(screen_t* scr) {
  (void)scr;
  splash_time = HAL_GetTick();
  bmp.p = const_cast<unsigned char*>(logo);
  bmp.width = LOGO_WIDTH;
  bmp.height = LOGO_HEIGHT;
  bmp.bpp = 8;
  bmp.colors = 2;
}

void splash_draw(screen_t* scr) {
  (void)scr;
  UG_DrawBMP(LOGO_X, LOGO_Y, &bmp);
  if (settingsRepaired()) {
    UG_FontSelect(FONT_6X8);
    UG_FontSetHSpace(0);
    const auto width = static_cast<UG_S16>(std::strlen(NOTICE_TEXT) * FONT_6X8->char_width);
    UG_PutString(static_cast<UG_S16>((PANEL_WIDTH - width) / 2), NOTICE_Y, NOTICE_TEXT);
  }
}

// Ignores the event (it is consumed and dropped); asks for the main screen once the logo has
// been up for more than SPLASH_TIMEOUT ms (SPLASH_NOTICE_TIMEOUT with the notice). The unsigned
// difference survives a tick wrap.
int splash_processInput(screen_t* scr, RE_Rotation_t input, RE_State_t* state) {
  (void)scr;
  (void)input;
  (void)state;
  const uint32_t shownFor = settingsRepaired() ? SPLASH_NOTICE_TIMEOUT : SPLASH_TIMEOUT;
  if (HAL_GetTick() - splash_time > shownFor) {
    return screen_main;
  }
  return -1;
}

void splash_setup(screen_t* scr) {
  scr->draw = splash_draw;
  scr->processInput = splash_processInput;
  scr->init = splash_init;
  scr->update = nullptr;
}
