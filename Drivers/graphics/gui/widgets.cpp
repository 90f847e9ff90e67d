// Widgets: part accessors, defaults, refresh from the model, drawing with selection frame and
// edit inversion, and the input state machine with value stepping, text editing, option
// cycling and focus navigation by tab. Nothing here allocates.
#include "widgets.h"

#include "screen.h"

namespace {

// Both results are negative so they cannot be mistaken for a switch request, since screen indices
// start at 0. Button and long-press actions pass their own return value through the same channel.
constexpr int HANDLED = -1;
constexpr int NOT_HANDLED = -2;

// Focus navigation considers tabs 0 to 254.
constexpr int TAB_LIMIT = 255;
// A turn of more than this many detents in one UI period counts as fast turning.
constexpr int32_t SLOW_TURN_DETENTS = 2;

// Text editing cycles characters through '0' to 'z'.
constexpr uint8_t FIRST_EDIT_CHAR = '0';
constexpr uint8_t LAST_EDIT_CHAR = 'z';

constexpr uint8_t DEFAULT_RESERVED_CHARS = 5;
constexpr uint8_t DEFAULT_STEP = 1;
constexpr uint8_t DEFAULT_BIG_STEP = 10;
constexpr uint16_t DEFAULT_MAX_VALUE = 65535;
// An option index is kept in one byte, hence the lower default. stepOption wraps on
// numberOfOptions and does not consult this limit.
constexpr uint16_t DEFAULT_MULTI_OPTION_MAX_VALUE = 255;

constexpr uint8_t TEXT_SIZE = WIDGET_TEXT_CAPACITY + 1;

// The length test comes before the character is read, so a text without a terminator is never read
// past its capacity.
uint8_t textLength(const char* text) {
  uint8_t length = 0;
  while (length < WIDGET_TEXT_CAPACITY && text[length] != '\0') ++length;
  return length;
}

// Copies source into a widget text, cut at its capacity; the rest of the text is zeroed.
void copyText(char* text, const char* source) {
  uint8_t i = 0;
  if (source != nullptr) {
    for (; i < WIDGET_TEXT_CAPACITY && source[i] != '\0'; ++i) text[i] = source[i];
  }
  // The loop always reaches the last byte, so the text is terminated even when source filled all
  // 20 places; a null source leaves an empty text.
  for (; i < TEXT_SIZE; ++i) text[i] = '\0';
}

// Writes value in decimal, without leading zeros.
void writeDecimal(char* text, uint16_t value) {
  // Five places are enough because the largest uint16_t, 65535, has five digits.
  char digits[5];
  uint8_t count = 0;
  // Digits come out lowest first, so 307 is collected as 7, 0, 3 and reversed below. Testing at
  // the end makes a value of 0 still produce one digit.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (uint8_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
}

// Puts a '.' in front of the last dec digits of a widget text: "300", 2 -> "3.00"; "12", 2 ->
// ".12"; "5", 1 -> ".5". A text shorter than dec would show a bare point and digits that are not
// there (a zero gain as ".00"), so it is read as the number it is: zeros up to dec digits and one
// before the point ("0", 2 -> "0.00"; "5", 2 -> "0.05"). Texts that would not fit the widget's text
// field stay as they are.
void insertDot(char* str, uint8_t dec) {
  const int length = textLength(str);
  const int digits = length >= dec ? length : dec + 1;
  if (digits + 1 > WIDGET_TEXT_CAPACITY) return;
  const int pad = digits - length;
  // Both shifts run from the end down so that no character is overwritten before it has moved. For
  // "5" with dec 2, digits is 3 and pad 2: the text becomes "005", then its last two digits and
  // the terminator move up one place and the point lands at index 1, giving "0.05".
  for (int i = length; i >= 0; --i) str[i + pad] = str[i];  // the terminator moves too
  for (int i = 0; i < pad; ++i) str[i] = '0';
  for (int i = digits; i >= digits - dec; --i) str[i + 1] = str[i];
  str[digits - dec] = '.';
}

// Field width, kept inside the text so that the cut-off never writes past it.
uint8_t fieldChars(const widget_t* widget) {
  return widget->reservedChars < WIDGET_TEXT_CAPACITY ? widget->reservedChars
                                                      : WIDGET_TEXT_CAPACITY;
}

// Blanks the widget's text field in the current colours, then draws its text cut to the field.
void drawFieldText(widget_t* widget) {
  const uint8_t chars = fieldChars(widget);
  char blanks[TEXT_SIZE];
  for (uint8_t i = 0; i < chars; ++i) blanks[i] = ' ';
  blanks[chars] = '\0';
  // The blanks wipe what an earlier, longer text left behind: without them "9" drawn after "10"
  // would still show the old second digit.
  UG_PutString(widget->posX, widget->posY, blanks);
  // The cut changes the stored text itself, not a copy; the characters behind it return only when
  // the text is written again from the model.
  widget->displayString[chars] = '\0';
  UG_PutString(widget->posX, widget->posY, widget->displayString);
}

// These types must all have a selectable part, because default_widgetDraw reads its state without
// a null check once this returns true. Combo boxes have one too but are left out.
bool hasFrameStates(widgetType type) {
  return type == widget_editable || type == widget_multi_option || type == widget_button;
}

void stepNumber(editable_wiget_t* editable, int step) {
  // The sum is formed as int so it can leave the uint16_t range before it is clamped: 3 with step
  // -10 gives -7 and becomes a min_value of 0 instead of wrapping to 65529. The caller has already
  // checked that getter and setter exist.
  int value = *static_cast<const uint16_t*>(editable->inputData.getData()) + step;
  if (value > editable->max_value) value = editable->max_value;
  if (value < editable->min_value) value = editable->min_value;
  uint16_t result = static_cast<uint16_t>(value);
  // The setter gets the address of a local variable, so it must take the value during the call and
  // not keep the pointer.
  editable->setData(&result);
}

// Steps the character under the cursor through '0'..'z', wrapping at both ends.
void stepCharacter(widget_t* widget, editable_wiget_t* editable, int step) {
  if (editable->current_edit >= WIDGET_TEXT_CAPACITY) return;
  // Editing starts from the model's text, because the displayed one may have been cut to the field
  // width by drawing.
  copyText(widget->displayString, static_cast<const char*>(editable->inputData.getData()));
  char& edited = widget->displayString[editable->current_edit];
  uint8_t code = static_cast<uint8_t>(static_cast<uint8_t>(edited) + step);
  // Anything outside the range restarts at an end, without carrying the remainder: 'x' plus 10
  // gives '0'. A space lies below '0', so one step up turns it into '0' and one step down into
  // 'z'.
  if (code < FIRST_EDIT_CHAR || code > LAST_EDIT_CHAR) {
    code = step > 0 ? FIRST_EDIT_CHAR : LAST_EDIT_CHAR;
  }
  edited = static_cast<char>(code);
  editable->setData(widget->displayString);
}

void stepOption(widget_t* widget, RE_Rotation_t input) {
  multi_option_widget_t& multi = widget->multiOptionWidget;
  // With no options the wrap below would have no valid index to land on; a decrement would hand
  // 65535 to the setter.
  if (multi.numberOfOptions == 0) return;
  // The start is the index last read by default_widgetUpdate, so a second event before the next
  // refresh steps from the same option. Each event moves one option however fast the turn; with
  // three options, 2 goes up to 0 and 0 goes down to 2.
  int option = multi.currentOption;
  if (input == Rotate_Increment) ++option;
  if (input == Rotate_Decrement) --option;
  if (option < 0) option = multi.numberOfOptions - 1;
  if (option > multi.numberOfOptions - 1) option = 0;
  uint16_t result = static_cast<uint16_t>(option);
  multi.editable.setData(&result);
}

// Next and Previous find the nearest tab strictly beyond the current one; Lowest and Highest serve
// the wrap-around when there is none.
enum class TabSearch { Next, Previous, Lowest, Highest };

// The enabled selectable widget of the screen that the search picks, or null. Among equal tabs
// the first in list order wins; Lowest and Highest start from `from` itself.
widget_t* findByTab(widget_t* from, TabSearch search) {
  const int tab = extractSelectablePartFromWidget(from)->tab;
  widget_t* found = nullptr;
  int foundTab = tab;
  if (search == TabSearch::Lowest || search == TabSearch::Highest) found = from;
  for (widget_t* w = from->parent->widgets; w != nullptr; w = w->next_widget) {
    const selectable_widget_t* s = extractSelectablePartFromWidget(w);
    if (s == nullptr || !w->enabled) continue;
    const int t = s->tab;
    bool better = false;
    switch (search) {
      case TabSearch::Next:
        // The null test is needed because foundTab starts as the current tab, which no later tab
        // could undercut. From tab 1 with tabs 4, 2 and 3 in list order, 4 is taken first, 2
        // replaces it and 3 is rejected. A widget sharing the current tab is passed over.
        better = t > tab && t < TAB_LIMIT && (found == nullptr || t < foundTab);
        break;
      case TabSearch::Previous:
        better = t < tab && t >= 0 && (found == nullptr || t > foundTab);
        break;
      case TabSearch::Lowest: better = t < foundTab; break;
      case TabSearch::Highest: better = t > foundTab; break;
    }
    if (better) {
      found = w;
      foundTab = t;
    }
  }
  return found;
}

int moveFocus(widget_t* widget, selectable_widget_t* selectable, RE_Rotation_t input) {
  // widgetDefaultsInit does not set parent, and the search needs the parent's widget list.
  if (widget->parent == nullptr) return NOT_HANDLED;
  widget_t* target = nullptr;
  if (input == Rotate_Increment) {
    target = findByTab(widget, TabSearch::Next);
    if (target == nullptr) target = findByTab(widget, TabSearch::Lowest);
  } else if (input == Rotate_Decrement) {
    target = findByTab(widget, TabSearch::Previous);
    if (target == nullptr) target = findByTab(widget, TabSearch::Highest);
  }
  // The target is null for input that is not a rotation, and is the widget itself when no other
  // tab can be reached; focus and states then stay untouched.
  if (target == nullptr || target == widget) return NOT_HANDLED;
  selectable->state = widget_idle;
  // Drawing takes this as the sign to paint the old selection frame black.
  selectable->previous_state = widget_selected;
  widget->parent->current_widget = target;
  selectable_widget_t* next = extractSelectablePartFromWidget(target);
  next->previous_state = next->state;
  next->state = widget_selected;
  return HANDLED;
}

int handleClick(widget_t* widget, selectable_widget_t* selectable) {
  editable_wiget_t* editable = extractEditablePartFromWidget(widget);
  const bool textMode = editable != nullptr && editable->inputData.type == field_string;
  switch (selectable->state) {
    case widget_selected:
      if (widget->type == widget_button) {
        // A button never enters edit state; its action's result is returned unchanged, so a screen
        // index from it becomes the switch request.
        return widget->buttonWidget.action != nullptr ? widget->buttonWidget.action(widget)
                                                      : HANDLED;
      }
      // The cursor has to be reset here, as the previous edit left it at reservedChars and
      // widgetDefaultsInit does not set it.
      if (textMode) editable->current_edit = 0;
      selectable->state = widget_edit;
      selectable->previous_state = widget_selected;
      return HANDLED;
    case widget_edit:
      // In a text each click moves the cursor on, and the click that reaches reservedChars ends
      // the edit. With three characters the first click enters at index 0, the next two move to 1
      // and 2, and the fourth leaves.
      if (textMode && ++editable->current_edit < widget->reservedChars) return HANDLED;
      selectable->state = widget_selected;
      selectable->previous_state = widget_edit;
      return HANDLED;
    default: return HANDLED;
  }
}

}  // namespace

displayOnly_wiget_t* extractDisplayPartFromWidget(widget_t* widget) {
  if (widget == nullptr) return nullptr;
  switch (widget->type) {
    case widget_display: return &widget->displayWidget;
    case widget_editable: return &widget->editable.inputData;
    case widget_multi_option: return &widget->multiOptionWidget.editable.inputData;
    default: return nullptr;
  }
}

editable_wiget_t* extractEditablePartFromWidget(widget_t* widget) {
  if (widget == nullptr) return nullptr;
  switch (widget->type) {
    case widget_editable: return &widget->editable;
    case widget_multi_option: return &widget->multiOptionWidget.editable;
    default: return nullptr;
  }
}

selectable_widget_t* extractSelectablePartFromWidget(widget_t* widget) {
  if (widget == nullptr) return nullptr;
  switch (widget->type) {
    case widget_combo: return &widget->comboBoxWidget.selectable;
    case widget_editable: return &widget->editable.selectable;
    case widget_multi_option: return &widget->multiOptionWidget.editable.selectable;
    case widget_button: return &widget->buttonWidget.selectable;
    default: return nullptr;
  }
}

void widgetDefaultsInit(widget_t* w, widgetType t) {
  // The type must be set first: the part accessors below use it to choose the union member.
  w->type = t;
  w->draw = default_widgetDraw;
  w->enabled = 1;
  w->font_size = FONT_8X14;
  w->inverted = 0;
  w->posX = 0;
  w->posY = 0;
  w->reservedChars = DEFAULT_RESERVED_CHARS;
  // This cuts off any widgets linked behind w, so defaults belong before further widgets are
  // appended.
  w->next_widget = nullptr;
  if (selectable_widget_t* selectable = extractSelectablePartFromWidget(w)) {
    selectable->state = widget_idle;
    selectable->previous_state = widget_idle;
    selectable->tab = 0;
    selectable->processInput = default_widgetProcessInput;
    selectable->longPressAction = nullptr;
  }
  if (displayOnly_wiget_t* display = extractDisplayPartFromWidget(w)) {
    display->getData = nullptr;
    display->type = field_uinteger16;
    display->number_of_dec = 0;
    display->update = default_widgetUpdate;
  }
  if (editable_wiget_t* editable = extractEditablePartFromWidget(w)) {
    editable->setData = nullptr;
    editable->step = DEFAULT_STEP;
    editable->big_step = DEFAULT_BIG_STEP;
    editable->max_value =
        t == widget_multi_option ? DEFAULT_MULTI_OPTION_MAX_VALUE : DEFAULT_MAX_VALUE;
    editable->min_value = 0;
  }
  switch (t) {
    case widget_combo:
      w->comboBoxWidget.items = nullptr;
      w->comboBoxWidget.currentItem = nullptr;
      w->comboBoxWidget.currentScroll = 0;
      // The combo's own hooks replace the default ones assigned above, so this switch has to stay
      // after the common part.
      w->draw = comboBoxDraw;
      w->comboBoxWidget.selectable.processInput = comboBoxProcessInput;
      break;
    case widget_bmp: w->displayBmp.bmp.p = nullptr; break;
    case widget_multi_option:
      w->multiOptionWidget.numberOfOptions = 0;
      w->multiOptionWidget.defaultOption = 0;
      w->multiOptionWidget.currentOption = 0;
      w->multiOptionWidget.options = nullptr;
      break;
    case widget_button: w->buttonWidget.action = nullptr; break;
    default: break;
  }
}

void default_widgetUpdate(widget_t* widget) {
  displayOnly_wiget_t* display = extractDisplayPartFromWidget(widget);
  // Without a getter displayString keeps whatever was put there directly.
  if (display == nullptr || display->getData == nullptr) return;
  const void* value = display->getData();
  UG_FontSelect(widget->font_size);
  if (widget->type == widget_multi_option) {
    // The option index is the value's first byte (its low byte on this little-endian chip).
    multi_option_widget_t& multi = widget->multiOptionWidget;
    const uint8_t option = *static_cast<const uint8_t*>(value);
    multi.currentOption = option;
    // An index outside the list is still stored in currentOption, but the text shown stays the
    // previous one.
    if (multi.options != nullptr && option < multi.numberOfOptions) {
      copyText(widget->displayString, multi.options[option]);
    }
    return;
  }
  switch (display->type) {
    case field_uinteger16:
      writeDecimal(widget->displayString, *static_cast<const uint16_t*>(value));
      if (display->number_of_dec != 0) insertDot(widget->displayString, display->number_of_dec);
      break;
    case field_string: copyText(widget->displayString, static_cast<const char*>(value)); break;
    default: break;  // float, integer and bitmap fields have no text form
  }
}

void default_widgetDraw(widget_t* widget) {
  if (!widget->enabled) return;
  // Spacing must be zero because the cursor position and the frame width are computed as
  // characters times char_width.
  UG_FontSetHSpace(0);
  UG_FontSetVSpace(0);
  UG_COLOR fore = widget->inverted ? C_BLACK : C_WHITE;
  UG_COLOR back = widget->inverted ? C_WHITE : C_BLACK;
  if (widget->type == widget_bmp) {
    UG_SetForecolor(fore);
    UG_SetBackcolor(back);
    UG_DrawBMP(widget->posX, widget->posY, &widget->displayBmp.bmp);
    return;
  }

  bool frame = false;
  UG_COLOR frameColor = C_BLACK;
  selectable_widget_t* selectable = extractSelectablePartFromWidget(widget);
  if (hasFrameStates(widget->type)) {
    const bool wasSelected = selectable->previous_state == widget_selected;
    switch (selectable->state) {
      case widget_selected:
        frame = true;
        frameColor = C_WHITE;
        break;
      case widget_edit:
        fore = C_BLACK;
        back = C_WHITE;
        // The frame colour is still black here, so this erases the white frame drawn while the
        // widget was selected; the idle case does the same.
        frame = wasSelected;
        break;
      default:
        fore = C_WHITE;
        back = C_BLACK;
        frame = wasSelected;
        break;
    }
  }

  UG_FontSelect(widget->font_size);
  const UG_FONT* font = widget->font_size;
  const displayOnly_wiget_t* display = extractDisplayPartFromWidget(widget);
  if (widget->type == widget_label) {
    UG_SetForecolor(fore);
    UG_SetBackcolor(back);
    UG_PutString(widget->posX, widget->posY, widget->displayString);
  } else if (display != nullptr && display->type == field_string) {
    // Text fields stay white on black; only the character under the cursor is inverted.
    UG_SetForecolor(C_WHITE);
    UG_SetBackcolor(C_BLACK);
    drawFieldText(widget);
    const editable_wiget_t* editable = extractEditablePartFromWidget(widget);
    if (editable != nullptr && selectable != nullptr && selectable->state == widget_edit &&
        editable->current_edit < TEXT_SIZE) {
      UG_PutChar(widget->displayString[editable->current_edit],
                 static_cast<UG_S16>(widget->posX + editable->current_edit * font->char_width),
                 widget->posY, C_BLACK, C_WHITE);
    }
  } else {
    UG_SetForecolor(fore);
    UG_SetBackcolor(back);
    drawFieldText(widget);
  }

  if (frame) {
    // The frame lies one pixel outside the text on the left, so at posX 0 the coordinate is -1 and
    // needs a signed type. At posX 30 with five characters of 8 pixels it runs from 29 to 71.
    UG_DrawFrame(static_cast<UG_S16>(widget->posX - 1), static_cast<UG_S16>(widget->posY - 1),
                 static_cast<UG_S16>(widget->posX + widget->reservedChars * font->char_width + 1),
                 static_cast<UG_S16>(widget->posY + font->char_height - 1), frameColor);
  }
}

int default_widgetProcessInput(widget_t* widget, RE_Rotation_t input, RE_State_t* state) {
  if (input == Rotate_Nothing) return HANDLED;
  selectable_widget_t* selectable = extractSelectablePartFromWidget(widget);
  if (selectable == nullptr) return NOT_HANDLED;
  if (input == LongClick) {
    if (selectable->longPressAction != nullptr) return selectable->longPressAction(widget);
    // A long click without an action of its own counts as an ordinary click.
    input = Click;
  }
  if (input == Click) return handleClick(widget, selectable);

  if (selectable->state == widget_edit && widget->type == widget_editable) {
    editable_wiget_t* editable = &widget->editable;
    const int32_t diff = state->Diff;
    const int fast = diff > 0 ? editable->big_step : -editable->big_step;
    // Up to two detents are multiplied by step; beyond that big_step applies once, whatever the
    // count. With the defaults, 2 detents change the value by 2, while 3 or 7 change it by 10.
    const int step = (diff > SLOW_TURN_DETENTS || diff < -SLOW_TURN_DETENTS)
                         ? fast
                         : static_cast<int>(diff) * editable->step;
    if (editable->inputData.getData != nullptr && editable->setData != nullptr) {
      if (editable->inputData.type == field_uinteger16) stepNumber(editable, step);
      if (editable->inputData.type == field_string) stepCharacter(widget, editable, step);
    }
    return HANDLED;
  }
  if (selectable->state == widget_edit && widget->type == widget_multi_option) {
    if (widget->multiOptionWidget.editable.setData != nullptr) stepOption(widget, input);
    // Options report -2 even after a step, whereas a turn in an editable's edit state reports -1.
    return NOT_HANDLED;
  }
  // Only a selected widget passes focus on; turns reaching an idle one are left to the caller.
  if (selectable->state != widget_selected) return NOT_HANDLED;
  return moveFocus(widget, selectable, input);
}
