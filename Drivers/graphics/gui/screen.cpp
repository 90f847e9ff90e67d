// Screen widget lists and the default screen behaviour: input routing with press-and-turn
// paging, refresh, drawing and the choice of the first focused widget.
#include "screen.h"

#include <cstdlib>
#include <cstring>

#include "main.h"

namespace {

// Reported with this file's name when a widget cannot be allocated; a fixed position so that a
// halted station reports the same place on every build.
constexpr int WIDGET_ALLOCATION_FAILED_LINE = 23;

constexpr int STAY_ON_SCREEN = -1;
// default_init starts its search for the lowest tab above every valid tab.
constexpr int TAB_SEARCH_START = 1000;

}  // namespace

widget_t* screen_addWidget(screen_t* scr) {
  auto* widget = static_cast<widget_t*>(std::malloc(sizeof(widget_t)));
  if (widget == nullptr) {
    _Error_Handler(__FILE_NAME__, WIDGET_ALLOCATION_FAILED_LINE);
    return nullptr;
  }
  // Zeroed so that a widget drawn before its first refresh shows an empty text.
  std::memset(widget, 0, sizeof(widget_t));
  widget->parent = scr;
  widget_t** tail = &scr->widgets;
  while (*tail != nullptr) tail = &(*tail)->next_widget;
  *tail = widget;
  return widget;
}

int default_screenProcessInput(screen_t* scr, RE_Rotation_t input, RE_State_t* state) {
  if (input == Rotate_Increment_while_click) {
    uint8_t next = static_cast<uint8_t>(scr->index + 1);
    if (next == screen_last_scrollable) next = screen_main;
    return next;
  }
  if (input == Rotate_Decrement_while_click) {
    uint8_t previous = static_cast<uint8_t>(scr->index - 1);
    if (previous == screen_splash) previous = screen_settings;
    return previous;
  }
  widget_t* focused = scr->current_widget;
  selectable_widget_t* selectable = extractSelectablePartFromWidget(focused);
  if (selectable != nullptr && selectable->processInput != nullptr) {
    return selectable->processInput(focused, input, state);
  }
  return STAY_ON_SCREEN;
}

void default_screenUpdate(screen_t* scr) {
  for (widget_t* widget = scr->widgets; widget != nullptr; widget = widget->next_widget) {
    displayOnly_wiget_t* display = extractDisplayPartFromWidget(widget);
    if (display != nullptr && display->update != nullptr) display->update(widget);
  }
}

void default_screenDraw(screen_t* scr) {
  for (widget_t* widget = scr->widgets; widget != nullptr; widget = widget->next_widget) {
    if (widget->draw != nullptr) widget->draw(widget);
  }
}

void default_init(screen_t* scr) {
  if (scr->current_widget != nullptr) return;
  int lowestTab = TAB_SEARCH_START;
  for (widget_t* widget = scr->widgets; widget != nullptr; widget = widget->next_widget) {
    const selectable_widget_t* selectable = extractSelectablePartFromWidget(widget);
    if (selectable != nullptr && selectable->tab < lowestTab) lowestTab = selectable->tab;
  }
  scr->current_widget = nullptr;
  for (widget_t* widget = scr->widgets; widget != nullptr; widget = widget->next_widget) {
    selectable_widget_t* selectable = extractSelectablePartFromWidget(widget);
    if (selectable != nullptr && selectable->tab == lowestTab) {
      scr->current_widget = widget;
      if (selectable->state == widget_idle) selectable->state = widget_selected;
      return;
    }
  }
}
