// Short-hands that the screens' setup functions use to add their widgets.
#include "screen_builders.h"

#include <cstdio>

// Every builder follows one path: addWidget appends a widget to the screen, has the defaults for
// its type filled in and then sets position and font, after which the builder writes the fields of
// that type. The defaults come first because the values written afterwards are meant to replace
// them. The returned pointer lets a setup function adjust the widget further.
static constexpr uint8_t BUTTON_ROW_Y = 56;

void setWidgetText(widget_t* w, const char* text) {
  // The text goes through "%s" because it may itself hold a percent sign, as the main screen's "%"
  // label does. Text longer than the storage is cut and still terminated.
  snprintf(w->displayString, sizeof(w->displayString), "%s", text);
}

static widget_t* addWidget(screen_t* scr, widgetType type, uint8_t x, uint8_t y,
                           const UG_FONT* font) {
  widget_t* w = screen_addWidget(scr);
  widgetDefaultsInit(w, type);
  w->posX = x;
  w->posY = y;
  w->font_size = font;
  return w;
}

widget_t* addLabel(screen_t* scr, uint8_t x, uint8_t y, const UG_FONT* font, const char* text) {
  widget_t* w = addWidget(scr, widget_label, x, y, font);
  setWidgetText(w, text);
  return w;
}

widget_t* addDisplay(screen_t* scr, uint8_t x, uint8_t y, const UG_FONT* font, widgetGetter getter,
                     uint8_t decimals, uint8_t width) {
  widget_t* w = addWidget(scr, widget_display, x, y, font);
  w->displayWidget.getData = getter;
  w->displayWidget.number_of_dec = decimals;
  w->reservedChars = width;
  return w;
}

widget_t* addEditable(screen_t* scr, uint8_t x, uint8_t y, const UG_FONT* font, widgetGetter getter,
                      widgetSetter setter, uint8_t width, int tab) {
  widget_t* w = addWidget(scr, widget_editable, x, y, font);
  w->editable.inputData.getData = getter;
  w->editable.setData = setter;
  w->editable.selectable.tab = tab;
  w->reservedChars = width;
  return w;
}

widget_t* addButton(screen_t* scr, uint8_t x, const char* text, buttonAction action, uint8_t width,
                    int tab) {
  widget_t* w = addWidget(scr, widget_button, x, BUTTON_ROW_Y, FONT_6X8);
  setWidgetText(w, text);
  w->buttonWidget.action = action;
  w->buttonWidget.selectable.tab = tab;
  w->reservedChars = width;
  return w;
}
