// Combo boxes: scrolling menus of texts whose items name the screen a click opens; hidden items
// take no line and are skipped by moving and counting. Drawing allocates nothing.
#include <cstdlib>

#include "widgets.h"

namespace {

// Items form a singly linked list in insertion order, and the box keeps a pointer to the selected
// item and a scroll offset counted in enabled items. Input moves the selection and shifts the
// offset just enough to keep it visible; drawing then starts at that offset and fills the lines
// that fit. Input returns the selected item's screen on a click and HANDLED otherwise.
constexpr int HANDLED = -1;
// Lines are one character height plus this many pixels apart.
constexpr int LINE_GAP = 2;

int linePitch(const widget_t* combo) { return combo->font_size->char_height + LINE_GAP; }

// Whole lines that fit between the combo's top and the bottom of the display.
int visibleLines(const widget_t* combo) { return (UG_GetYDim() - combo->posY) / linePitch(combo); }

comboBox_item_t* nextEnabled(comboBox_item_t* item) {
  do {
    item = item->next_item;
  } while (item != nullptr && !item->enabled);
  return item;
}

uint8_t textLength(const char* text) {
  uint8_t length = 0;
  while (text[length] != '\0' && length < UINT8_MAX) ++length;
  return length;
}

}  // namespace

// Only the label pointer is stored, so the text must outlive the item. When allocation fails the
// list is unchanged and null is returned.
comboBox_item_t* comboAddItem(widget_t* combo, char* label, uint8_t actionScreen) {
  auto* item = static_cast<comboBox_item_t*>(std::malloc(sizeof(comboBox_item_t)));
  if (item == nullptr) return nullptr;
  item->text = label;
  item->next_item = nullptr;
  item->action_screen = actionScreen;
  item->enabled = 1;
  comboBox_widget_t& box = combo->comboBoxWidget;
  comboBox_item_t** tail = &box.items;
  while (*tail != nullptr) tail = &(*tail)->next_item;
  *tail = item;
  if (box.currentItem == nullptr) box.currentItem = item;
  return item;
}

// Counts the enabled items after the head up to the item. With A, hidden B and C, the index of C
// is 1.
uint8_t comboItemToIndex(widget_t* combo, comboBox_item_t* item) {
  uint8_t index = 0;
  comboBox_item_t* walk = combo->comboBoxWidget.items;
  while (walk != nullptr && walk != item) {
    walk = walk->next_item;
    if (walk != nullptr && walk->enabled) ++index;
  }
  return index;
}

void comboBoxDraw(widget_t* widget) {
  comboBox_widget_t& box = widget->comboBoxWidget;
  comboBox_item_t* item = box.items;
  // Skips by the same count as comboItemToIndex, which lets input compare an index with
  // currentScroll directly.
  for (uint8_t passed = 0; item != nullptr && passed < box.currentScroll;) {
    item = item->next_item;
    if (item != nullptr && item->enabled) ++passed;
  }
  UG_FontSelect(widget->font_size);
  const UG_FONT* font = widget->font_size;
  const int lines = visibleLines(widget);
  const UG_S16 width = UG_GetXDim();
  for (int line = 0; line < lines && item != nullptr; ++line, item = nextEnabled(item)) {
    const int textY = widget->posY + line * linePitch(widget);
    // Bands meet without overlapping: with a 14-pixel font the first covers -1 to 14 around its
    // text and the next starts at 15. Clearing the full width also erases an old selection frame.
    const auto top = static_cast<UG_S16>(textY - 1);
    const auto bottom = static_cast<UG_S16>(textY + font->char_height);
    UG_FillFrame(0, top, width, bottom, C_BLACK);
    if (item == box.currentItem)
      UG_DrawFrame(0, top, static_cast<UG_S16>(width - 1), bottom, C_WHITE);
    if (item->text == nullptr) continue;
    // Halving the length first keeps whole characters: 5 characters of 8 pixels on a width of 128
    // start at 64 - 2 * 8 = 48.
    const int x = width / 2 - (textLength(item->text) / 2) * font->char_width;
    UG_PutString(static_cast<UG_S16>(x), static_cast<UG_S16>(textY), item->text);
  }
}

int comboBoxProcessInput(widget_t* widget, RE_Rotation_t input, RE_State_t* /*state*/) {
  comboBox_widget_t& box = widget->comboBoxWidget;
  if (box.currentItem == nullptr) return HANDLED;
  if (input == Click) return box.currentItem->action_screen;
  if (input == Rotate_Increment) {
    comboBox_item_t* next = nextEnabled(box.currentItem);
    if (next == nullptr) return HANDLED;  // no wrap-around at the end
    box.currentItem = next;
    // With 4 visible lines and scroll 0, index 4 exceeds 3 and the scroll becomes 1.
    if (comboItemToIndex(widget, next) > box.currentScroll + visibleLines(widget) - 1) {
      ++box.currentScroll;
    }
  } else if (input == Rotate_Decrement) {
    comboBox_item_t* previous = nullptr;
    // The list has no back links, so the walk from the head remembers the last enabled item before
    // the current one.
    for (comboBox_item_t* walk = box.items; walk != nullptr && walk != box.currentItem;
         walk = walk->next_item) {
      if (walk->enabled) previous = walk;
    }
    if (previous == nullptr) return HANDLED;  // at the first item: no wrap-around
    box.currentItem = previous;
    if (comboItemToIndex(widget, previous) < box.currentScroll) --box.currentScroll;
  }
  return HANDLED;
}
