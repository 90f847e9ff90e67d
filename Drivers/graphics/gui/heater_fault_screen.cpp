// Heater fault notice: what happened, what the station did and what the user must do, in three
// centred lines.
#include "heater_fault_screen.h"

#include <cstring>

#include "ssd1306.h"
#include "ugui.h"

namespace {

constexpr UG_S16 PANEL_WIDTH = 128;
constexpr UG_S16 HEADLINE_Y = 2;
constexpr UG_S16 CAUSE_Y = 28;
constexpr UG_S16 ACTION_Y = 46;

// The text's width is its length times the fixed character width, so centring holds only while the
// horizontal font spacing is zero. "HEATER OFF" is 10 characters of 12 pixels, 120 in all, and
// starts at x = 4.
void putCentred(const UG_FONT* font, UG_S16 y, const char* text) {
  UG_FontSelect(font);
  const UG_S16 width = static_cast<UG_S16>(std::strlen(text) * font->char_width);
  UG_PutString(static_cast<UG_S16>((PANEL_WIDTH - width) / 2), y, text);
}

// Any fault value without its own case reads "NO RESPONSE", so the notice is not left without a
// cause.
const char* causeText(heater_fault_t fault) {
  switch (fault) {
    case heater_fault_implausible: return "BAD READING";
    case heater_fault_over_temperature: return "TOO HOT";
    default: return "NO RESPONSE";
  }
}

}  // namespace

void heater_fault_screen_draw(heater_fault_t fault) {
  // putCentred leaves spacing out of its sum, so both spacings are cleared before anything is
  // drawn.
  UG_FontSetHSpace(0);
  UG_FontSetVSpace(0);
  UG_FillScreen(C_BLACK);
  putCentred(FONT_12X20, HEADLINE_Y, "HEATER OFF");
  putCentred(FONT_8X14, CAUSE_Y, causeText(fault));
  putCentred(FONT_8X14, ACTION_Y, "POWER OFF/ON");
  UG_Update();
  update_display();
}
