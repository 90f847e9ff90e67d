// The screen manager: the list of screens, the current one, switching, refresh and drawing.
#include "oled.h"

#include <cstdlib>
#include <cstring>

#include "main.h"
#include "ssd1306.h"
#include "station_exports.h"
#include "ugui.h"

namespace {

// Reported with this file's name when a screen cannot be allocated; a fixed position so that a
// halted station reports the same place on every build.
constexpr int SCREEN_ALLOCATION_FAILED_LINE = 18;

constexpr int STAY_ON_SCREEN = -1;

screen_t* screens = nullptr;
screen_t* current_screen = nullptr;

// The first registered screen with this index, or null.
screen_t* findScreen(int index) {
  for (screen_t* scr = screens; scr != nullptr; scr = scr->next_screen) {
    if (scr->index == index) return scr;
  }
  return nullptr;
}

}  // namespace

STATION_EXPORT_VALUE(tipctl_export_current_screen, station_export_name::kCurrentScreen,
                     current_screen);
// On the chip the tools read the current screen's index at word 9 of its record.
static_assert(sizeof(void*) != 4 || offsetof(screen_t, index) == 36,
              "the tools read a screen's index 36 bytes into its record");

screen_t* oled_addScreen(uint8_t index) {
  auto* scr = static_cast<screen_t*>(std::malloc(sizeof(screen_t)));
  if (scr == nullptr) {
    _Error_Handler(__FILE_NAME__, SCREEN_ALLOCATION_FAILED_LINE);
    return nullptr;
  }
  // Every hook starts null (update too), so a setup that leaves one out gets no wild call.
  std::memset(scr, 0, sizeof(screen_t));
  scr->index = index;
  screen_t** tail = &screens;
  while (*tail != nullptr) tail = &(*tail)->next_screen;
  *tail = scr;
  return scr;
}

void oled_init(void) {
  screen_t* splash = findScreen(screen_splash);
  if (splash == nullptr) return;
  splash->init(splash);
  current_screen = splash;
}

void oled_update(void) {
  if (current_screen != nullptr && current_screen->update != nullptr) {
    current_screen->update(current_screen);
  }
}

void oled_processInput(RE_Rotation_t input, RE_State_t* state) {
  if (current_screen == nullptr) return;
  const int request = current_screen->processInput(current_screen, input, state);
  if (request == STAY_ON_SCREEN) return;
  screen_t* next = findScreen(request);
  if (next == nullptr) return;
  UG_FillScreen(C_BLACK);
  if (current_screen->onExit != nullptr) current_screen->onExit(next);
  if (next->onEnter != nullptr) next->onEnter(current_screen);
  next->init(next);
  if (next->update != nullptr) next->update(next);
  current_screen = next;
}

void oled_draw(void) {
  if (current_screen != nullptr) current_screen->draw(current_screen);
  UG_Update();
  update_display();
}

int oled_currentScreenIndex(void) {
  return current_screen == nullptr ? NO_CURRENT_SCREEN : current_screen->index;
}
