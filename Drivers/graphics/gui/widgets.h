// Widget records (labels, read-outs, editors, option lists, buttons, bitmaps, combo boxes), the
// screen index list, and the widgets' default refresh, drawing and input handling.
#pragma once

#include <cstdint>

#include "rotary_encoder.h"
#include "ugui.h"

struct screen_t;
struct widget_t;

// Screen identities: the index of a registered screen and the switch request that opens it.
enum {
  screen_splash = 0,
  screen_main = 1,
  screen_settings = 2,
  screen_last_scrollable = 3,  // no screen: bound of press-and-turn paging
  screen_debug = 4,
  screen_debug2 = 5,
  screen_edit_pid = 6,
  screen_edit_sleep = 7,
  screen_edit_contrast = 8,
  screen_edit_boost = 9,
  screen_edit_iron_tips = 10,
  screen_edit_iron_tip = 11,  // no screen
  screen_edit_tip_name = 12,
  screen_edit_calibration_wait = 13,
  screen_edit_calibration_input = 14,
  screen_LAST = 15,  // no screen: end marker
};

enum widgetType : uint8_t {
  widget_combo = 0,
  widget_label = 1,
  widget_display = 2,
  widget_editable = 3,
  widget_bmp = 4,
  widget_multi_option = 5,
  widget_button = 6,
};

enum widgetStateType : uint8_t {
  widget_idle = 0,
  widget_selected = 1,
  widget_edit = 2,
  widget_error = 3,  // declared, never entered
};

enum widgetFieldType : uint8_t {
  field_float = 0,
  field_integer = 1,
  field_uinteger16 = 2,
  field_bmp = 3,
  field_string = 4,
};

// Read-out part: where the value comes from and how it becomes text.
typedef struct displayOnly_widget_t {
  void* (*getData)();  // pointer to the model value
  widgetFieldType type;
  uint8_t number_of_dec;      // decimals shown for field_uinteger16
  void (*update)(widget_t*);  // refresh hook, run every UI period
} displayOnly_wiget_t;

// Focus and input part of the widgets the user can select.
typedef struct selectable_widget_t {
  widgetStateType state;
  widgetStateType previous_state;  // drawing erases an old selection frame with it
  int (*processInput)(widget_t*, RE_Rotation_t, RE_State_t*);
  int (*longPressAction)(widget_t*);  // optional; takes a long click in any state
  int tab;                            // focus order, 0 to 254
} selectable_widget_t;

typedef struct editable_t {
  displayOnly_wiget_t inputData;
  selectable_widget_t selectable;
  void (*setData)(void*);  // receives a pointer to the new value
  uint8_t step;            // per detent when turning slowly
  uint8_t big_step;        // per event when turning fast
  uint16_t max_value;
  uint16_t min_value;
  uint8_t current_edit;  // text editing: index of the character under the cursor
} editable_wiget_t;

typedef struct multi_option_widget_t {
  editable_wiget_t editable;
  uint8_t numberOfOptions;
  uint8_t defaultOption;
  uint8_t currentOption;  // option index last read from the model
  char** options;
} multi_option_widget_t;

typedef struct bmp_wiget_t {
  UG_BMP bmp;
} bmp_wiget_t;

typedef struct label_wiget_t {
} label_wiget_t;

typedef struct button_widget_t {
  int (*action)(widget_t*);  // run on a click while selected; returns the switch request
  selectable_widget_t selectable;
} button_widget_t;

typedef struct comboBox_item_t {
  char* text;  // the caller's text, kept by pointer
  comboBox_item_t* next_item;
  uint8_t action_screen;  // switch request of a click
  uint8_t enabled;        // 0: hidden
} comboBox_item_t;

typedef struct comboBox_widget_t {
  selectable_widget_t selectable;
  comboBox_item_t* items;
  uint8_t currentScroll;  // enabled items scrolled off the top
  comboBox_item_t* currentItem;
} comboBox_widget_t;

// Room for the longest text shown (20 characters) and its terminator.
constexpr uint8_t WIDGET_TEXT_CAPACITY = 20;

typedef struct widget_t {
  uint8_t inverted;  // non-zero: black text on white
  char displayString[WIDGET_TEXT_CAPACITY + 1];
  uint8_t reservedChars;  // width of the text field in characters
  uint8_t posX;
  uint8_t posY;
  const UG_FONT* font_size;
  widget_t* next_widget;
  uint8_t enabled;  // 0: not drawn, skipped by focus navigation
  widgetType type;
  screen_t* parent;
  void (*draw)(widget_t*);
  union {
    label_wiget_t label;
    editable_wiget_t editable;
    displayOnly_wiget_t displayWidget;
    bmp_wiget_t displayBmp;
    multi_option_widget_t multiOptionWidget;
    comboBox_widget_t comboBoxWidget;
    button_widget_t buttonWidget;
  };
} widget_t;

// Part accessors: the address of the widget's part of that kind, or null if it has none.
displayOnly_wiget_t* extractDisplayPartFromWidget(widget_t* widget);
editable_wiget_t* extractEditablePartFromWidget(widget_t* widget);
selectable_widget_t* extractSelectablePartFromWidget(widget_t* widget);  // null widget: null

// Sets the defaults of kind t; displayString and parent are left alone.
void widgetDefaultsInit(widget_t* w, widgetType t);
// Refreshes displayString from the model through the display part's getter.
void default_widgetUpdate(widget_t* widget);
void default_widgetDraw(widget_t* widget);
// Returns -1 when handled, -2 when not, or what a button or long-press action returned.
int default_widgetProcessInput(widget_t* widget, RE_Rotation_t input, RE_State_t* state);

// Combo boxes: scrolling menus whose items name the screen a click opens.
// Appends an item (label is kept by pointer); null when out of memory, the combo unchanged.
comboBox_item_t* comboAddItem(widget_t* combo, char* label, uint8_t actionScreen);
// Position of item among the enabled items.
uint8_t comboItemToIndex(widget_t* combo, comboBox_item_t* item);
void comboBoxDraw(widget_t* widget);
// Returns -1, or the highlighted item's action_screen on a click.
int comboBoxProcessInput(widget_t* widget, RE_Rotation_t input, RE_State_t* state);
