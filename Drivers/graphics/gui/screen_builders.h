// Short-hands that the screens' setup functions use to add their widgets.
#pragma once

#include <cstdint>

#include "screen.h"
#include "widgets.h"

using widgetGetter = void* (*)(void);
using widgetSetter = void (*)(void*);
using buttonAction = int (*)(widget_t*);

// A fixed text at (x, y); the text is copied into the widget.
widget_t* addLabel(screen_t* scr, uint8_t x, uint8_t y, const UG_FONT* font, const char* text);

// A read-only number from getter, `width` characters wide.
widget_t* addDisplay(screen_t* scr, uint8_t x, uint8_t y, const UG_FONT* font, widgetGetter getter,
                     uint8_t decimals, uint8_t width);

// An editable number with the default steps (1, 10) and limits (0..65535); callers adjust the
// returned widget's editable part where they differ.
widget_t* addEditable(screen_t* scr, uint8_t x, uint8_t y, const UG_FONT* font, widgetGetter getter,
                      widgetSetter setter, uint8_t width, int tab);

// A push button in FONT_6X8 on the bottom row, as every editor has them.
widget_t* addButton(screen_t* scr, uint8_t x, const char* text, buttonAction action, uint8_t width,
                    int tab);

// A button's or label's text, replaced in place (bounded by the widget's text storage).
void setWidgetText(widget_t* w, const char* text);
