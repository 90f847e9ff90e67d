// Screen records, their widget lists and the default screen behaviour (input routing, refresh,
// drawing, first focus).
#pragma once

#include <cstdint>

#include "rotary_encoder.h"
#include "widgets.h"

typedef struct screen_t {
  screen_t* next_screen;     // registration order
  widget_t* widgets;         // creation order, linked by next_widget
  widget_t* current_widget;  // focused widget; null when none
  uint8_t enabled;           // unused
  int (*processInput)(screen_t*, RE_Rotation_t, RE_State_t*);  // required: switch request
  void (*update)(screen_t*);   // optional: refresh widgets from the model
  void (*draw)(screen_t*);     // required
  void (*onExit)(screen_t*);   // optional: called on the screen left, with the one entered
  void (*onEnter)(screen_t*);  // optional: called on the screen entered, with the one left
  uint8_t index;
  void (*init)(screen_t*);  // required: runs each time the screen becomes current
} screen_t;

// Appends a widget to scr; the caller runs widgetDefaultsInit next. Halts when out of memory.
widget_t* screen_addWidget(screen_t* scr);

// Press-and-turn pages between neighbouring screens; other events go to the focused widget.
int default_screenProcessInput(screen_t* scr, RE_Rotation_t input, RE_State_t* state);
// Runs the refresh hook of every widget with a display part, in list order.
void default_screenUpdate(screen_t* scr);
// Runs every widget's draw hook in list order (later widgets paint over earlier ones).
void default_screenDraw(screen_t* scr);
// Focuses the selectable widget with the lowest tab unless a focus is already set.
void default_init(screen_t* scr);
