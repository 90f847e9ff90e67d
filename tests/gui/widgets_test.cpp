// Widgets: part accessors, defaults, refresh and number formatting, value stepping and
// clamping, text editing, option cycling, focus navigation, long presses, and drawing states.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui_fixture.h"
#include "screen.h"
#include "ssd1306.h"
#include "widgets.h"

namespace tipctl::gui_test {
namespace {

// The model behind the widgets under test, reached through getter and setter as on the station.
uint16_t modelValue = 0;
// Room for the 20 characters of the longest text plus the terminator.
char modelText[21] = "";
int setCalls = 0;

void* getValue() { return &modelValue; }
// The widget hands over a pointer to its new value, which must be a full uint16_t because two
// bytes are read, even for option indexes.
void setValue(void* v) {
  modelValue = *static_cast<uint16_t*>(v);
  ++setCalls;
}
void* getText() { return modelText; }
void setText(void* v) {
  // At most 20 characters are copied, so the last byte of modelText stays zero and the text stays
  // terminated however long the input is.
  std::strncpy(modelText, static_cast<const char*>(v), sizeof modelText - 1);
  ++setCalls;
}

class WidgetTest : public GuiTest {
 protected:
  // The model variables are globals that outlive a test, so they are reset here; without this a
  // value set by one test would show up in the next. The base set-up makes the display and the kit
  // usable first.
  void SetUp() override {
    GuiTest::SetUp();
    modelValue = 0;
    modelText[0] = '\0';
    setCalls = 0;
  }

  widget_t* add(widgetType kind) {
    widget_t* w = screen_addWidget(screen_);
    widgetDefaultsInit(w, kind);
    return w;
  }
  // Sets no field type, because the defaults already make an editable widget a uint16_t field. A
  // text editor has to change the type itself.
  widget_t* addNumberEditor(uint16_t min, uint16_t max) {
    widget_t* w = add(widget_editable);
    w->editable.inputData.getData = getValue;
    w->editable.setData = setValue;
    w->editable.min_value = min;
    w->editable.max_value = max;
    return w;
  }
  // `chars` is the number of positions the cursor can visit, which may be more than the current
  // text has.
  widget_t* addTextEditor(uint8_t chars) {
    widget_t* w = add(widget_editable);
    w->editable.inputData.type = field_string;
    w->editable.inputData.getData = getText;
    w->editable.setData = setText;
    w->reservedChars = chars;
    return w;
  }
  // Returns the handler's result unchanged. The tests below see -1 for clicks, value editing and
  // focus moves, -2 for events the widget does not take but also for option turns, and otherwise
  // whatever a widget's action returned.
  int input(widget_t* w, RE_Rotation_t event, int32_t diff = 0) {
    return default_widgetProcessInput(w, event, turned(diff));
  }
  static selectable_widget_t& sel(widget_t* w) { return *extractSelectablePartFromWidget(w); }
  // Puts the widget straight into a state without sending clicks. Both fields matter: drawing
  // tests set the previous state too, so that the change from one look to the next is drawn.
  static void setState(widget_t* w, widgetStateType state, widgetStateType previous) {
    sel(w).state = state;
    sel(w).previous_state = previous;
  }

  // googletest builds a new fixture object for each test, so every test starts with its own empty
  // screen.
  screen_t* screen_ = newTestScreen();
};

TEST_F(WidgetTest, EachKindHasExactlyItsParts) {
  struct Case {
    widgetType kind;
    bool display, editable, selectable;
  };
  const Case cases[] = {
      {widget_combo, false, false, true},   {widget_label, false, false, false},
      {widget_display, true, false, false}, {widget_editable, true, true, true},
      {widget_bmp, false, false, false},    {widget_multi_option, true, true, true},
      {widget_button, false, false, true},
  };
  for (const Case& c : cases) {
    widget_t* w = add(c.kind);
    SCOPED_TRACE(int(c.kind));
    EXPECT_EQ(extractDisplayPartFromWidget(w) != nullptr, c.display);
    EXPECT_EQ(extractEditablePartFromWidget(w) != nullptr, c.editable);
    EXPECT_EQ(extractSelectablePartFromWidget(w) != nullptr, c.selectable);
  }
  widget_t* multi = add(widget_multi_option);
  // The accessors must point into the widget itself and not at a copy: the display part of an
  // option widget is the inputData nested in its editable part. The comparison by address checks
  // that writes through one view are seen through the other.
  EXPECT_EQ(static_cast<void*>(extractDisplayPartFromWidget(multi)),
            static_cast<void*>(&extractEditablePartFromWidget(multi)->inputData));
  EXPECT_EQ(static_cast<void*>(extractEditablePartFromWidget(multi)),
            static_cast<void*>(&multi->multiOptionWidget.editable));
  EXPECT_EQ(extractSelectablePartFromWidget(nullptr), nullptr);
}

TEST_F(WidgetTest, DefaultsDependOnTheKind) {
  widget_t* editor = add(widget_editable);
  EXPECT_EQ(editor->font_size, FONT_8X14);
  EXPECT_EQ(editor->reservedChars, 5);
  EXPECT_EQ(editor->enabled, 1);
  EXPECT_EQ(editor->draw, default_widgetDraw);
  EXPECT_EQ(editor->parent, screen_);
  EXPECT_EQ(editor->editable.max_value, 65535);
  EXPECT_EQ(editor->editable.step, 1);
  EXPECT_EQ(editor->editable.big_step, 10);
  EXPECT_EQ(editor->editable.inputData.type, field_uinteger16);
  EXPECT_EQ(editor->editable.inputData.update, default_widgetUpdate);
  EXPECT_EQ(editor->editable.selectable.processInput, default_widgetProcessInput);
  // An option index is one byte, so the upper limit is 255 here and not 65535.
  EXPECT_EQ(add(widget_multi_option)->multiOptionWidget.editable.max_value, 255);
  widget_t* combo = add(widget_combo);
  EXPECT_EQ(combo->draw, comboBoxDraw);
  EXPECT_EQ(combo->comboBoxWidget.selectable.processInput, comboBoxProcessInput);
  EXPECT_EQ(combo->comboBoxWidget.items, nullptr);
}

TEST_F(WidgetTest, RefreshFormatsNumbersWithDecimals) {
  struct Case {
    uint16_t value;
    uint8_t decimals;
    const char* text;
  };
  // The rows pin down when a zero precedes the point. With as many digits as decimals there is
  // none (99 with 2 gives .99, 0 with 1 gives .0). With fewer digits the number is padded and gets
  // one (5 with 2 gives 0.05, 0 with 2 gives 0.00).
  const Case cases[] = {
      {300, 2, "3.00"},     {253, 1, "25.3"},     {100, 2, "1.00"}, {99, 2, ".99"},
      {12, 2, ".12"},       {5, 1, ".5"},         {5, 2, "0.05"},   {1, 2, "0.01"},
      {0, 2, "0.00"},       {0, 1, ".0"},         {0, 0, "0"},      {65535, 0, "65535"},
      {65535, 2, "655.35"}, {65535, 5, ".65535"}, {7, 4, "0.0007"},
  };
  widget_t* w = add(widget_display);
  w->displayWidget.getData = getValue;
  for (const Case& c : cases) {
    modelValue = c.value;
    w->displayWidget.number_of_dec = c.decimals;
    std::memset(w->displayString, '#', sizeof w->displayString);  // stale text must not leak
    default_widgetUpdate(w);
    EXPECT_STREQ(w->displayString, c.text) << c.value << " with " << int(c.decimals);
  }
}

TEST_F(WidgetTest, RefreshCopiesTextsAndOptionsWithinTheField) {
  widget_t* text = add(widget_display);
  text->displayWidget.type = field_string;
  text->displayWidget.getData = getText;
  std::strcpy(modelText, "abcdefghijklmnopqrst");  // 20 characters: the longest text shown
  default_widgetUpdate(text);
  EXPECT_STREQ(text->displayString, "abcdefghijklmnopqrst");

  // The options table holds non-const char pointers, so the texts are arrays and not string
  // literals.
  static char on[] = "ON", off[] = "OFF";
  static char* options[] = {off, on};
  widget_t* multi = add(widget_multi_option);
  multi->multiOptionWidget.editable.inputData.getData = getValue;
  multi->multiOptionWidget.options = options;
  multi->multiOptionWidget.numberOfOptions = 2;
  modelValue = 0x0301;  // only the low byte is the option index
  default_widgetUpdate(multi);
  EXPECT_STREQ(multi->displayString, "ON");
  EXPECT_EQ(multi->multiOptionWidget.currentOption, 1);
  modelValue = 7;  // no such option: the text stays, nothing is read past the options
  default_widgetUpdate(multi);
  EXPECT_STREQ(multi->displayString, "ON");
  // The index follows the model even when it is out of range, so currentOption alone does not
  // prove that an option text exists.
  EXPECT_EQ(multi->multiOptionWidget.currentOption, 7);
}

TEST_F(WidgetTest, NumberEditingStepsAndClamps) {
  struct Case {
    uint16_t start, min, max;
    uint8_t step, bigStep;
    int32_t diff;
    uint16_t result;
  };
  // Up to 2 detents move by step per detent (100 - 2 * 5 = 90); from 3 detents on the value moves
  // by one big step, whatever the count (100 turned 3 gives 110). The result is clamped before it
  // is stored: 0 turned -1 stays 0 and 65535 turned 1 stays 65535 instead of wrapping, and 100 -
  // 127 ends at the minimum of 50.
  const Case cases[] = {
      {0, 0, 65535, 1, 10, -1, 0},  {65535, 0, 65535, 1, 10, 1, 65535},
      {445, 0, 450, 1, 10, 5, 450}, {100, 0, 450, 1, 10, 2, 102},
      {100, 0, 450, 1, 10, 3, 110}, {100, 0, 450, 1, 10, -3, 90},
      {100, 0, 450, 5, 25, -2, 90}, {100, 50, 450, 1, 127, -9, 50},
      {300, 0, 450, 1, 10, 0, 300}, {10, 20, 450, 1, 10, 1, 20},  // below min: lifted
  };
  // The limits given here are placeholders; each row sets its own below.
  widget_t* w = addNumberEditor(0, 0);
  setState(w, widget_edit, widget_selected);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " turned " << c.diff);
    modelValue = c.start;
    w->editable.min_value = c.min;
    w->editable.max_value = c.max;
    w->editable.step = c.step;
    w->editable.big_step = c.bigStep;
    // The result is -1 even when clamping or a zero turn leaves the value as it was.
    EXPECT_EQ(input(w, c.diff < 0 ? Rotate_Decrement : Rotate_Increment, c.diff), -1);
    EXPECT_EQ(modelValue, c.result);
  }
}

// A click toggles between selected and edit, and each change stores the state just left in
// previous_state. An idle widget accepts the click but does not change.
TEST_F(WidgetTest, ClicksEnterAndLeaveEditing) {
  widget_t* w = addNumberEditor(0, 100);
  EXPECT_EQ(input(w, Click), -1);  // idle: nothing
  EXPECT_EQ(sel(w).state, widget_idle);
  setState(w, widget_selected, widget_idle);
  EXPECT_EQ(input(w, Click), -1);
  EXPECT_EQ(sel(w).state, widget_edit);
  EXPECT_EQ(sel(w).previous_state, widget_selected);
  EXPECT_EQ(input(w, Click), -1);
  EXPECT_EQ(sel(w).state, widget_selected);
  EXPECT_EQ(sel(w).previous_state, widget_edit);
  EXPECT_EQ(input(w, Rotate_Nothing), -1);
  setState(w, widget_idle, widget_idle);
  EXPECT_EQ(input(w, Rotate_Increment, 1), -2);    // idle widgets do not take turns
  EXPECT_EQ(input(add(widget_label), Click), -2);  // nothing to select
}

TEST_F(WidgetTest, TextEditingMovesTheCursorThenEndsAfterTheLastCharacter) {
  std::strcpy(modelText, "ab1");
  // Four positions for a text of three characters: the first click enters editing at position 0,
  // three more lead to position 3, and the click there ends editing.
  widget_t* w = addTextEditor(4);
  setState(w, widget_selected, widget_idle);
  input(w, Click);
  EXPECT_EQ(sel(w).state, widget_edit);
  EXPECT_EQ(w->editable.current_edit, 0);
  for (int position = 1; position <= 3; ++position) {
    input(w, Click);
    EXPECT_EQ(w->editable.current_edit, position);
    EXPECT_EQ(sel(w).state, widget_edit);
  }
  // Position 3 holds the terminator. Turning up from it gives '0', the first character of the
  // cycle, and so makes the text longer.
  input(w, Rotate_Increment, 1);  // the fourth position of a 3-character text
  EXPECT_STREQ(modelText, "ab10");
  input(w, Click);
  EXPECT_EQ(sel(w).state, widget_selected);
}

TEST_F(WidgetTest, TextEditingCyclesCharactersFromZeroToLowercaseZ) {
  struct Case {
    char before;
    int32_t diff;
    char after;
  };
  // Up to 2 detents move one character each, 3 or more jump by 10 ('A' becomes 'K'). Passing an
  // end lands exactly on the other end and carries no remainder: 'x' + 10 lies beyond 'z' and
  // gives '0', '2' - 10 lies below '0' and gives 'z'.
  const Case cases[] = {{'0', -1, 'z'}, {'z', 1, '0'}, {'a', 1, 'b'},  {'a', -2, '_'},
                        {'A', 3, 'K'},  {'x', 3, '0'}, {'2', -3, 'z'}, {'5', 2, '7'}};
  widget_t* w = addTextEditor(4);
  setState(w, widget_edit, widget_selected);
  w->editable.current_edit = 1;
  for (const Case& c : cases) {
    // The neighbours Q and R show that only the character under the cursor changes.
    modelText[0] = 'Q', modelText[1] = c.before, modelText[2] = 'R', modelText[3] = '\0';
    input(w, c.diff < 0 ? Rotate_Decrement : Rotate_Increment, c.diff);
    EXPECT_EQ(modelText[1], c.after) << "'" << c.before << "' turned " << c.diff;
    EXPECT_EQ(std::string(modelText), std::string("Q") + c.after + "R");
    EXPECT_STREQ(w->displayString, modelText);  // shown at once
  }
}

TEST_F(WidgetTest, OptionsCycleOnePerEventWithWrapAround) {
  widget_t* w = add(widget_multi_option);
  w->multiOptionWidget.editable.inputData.getData = getValue;
  w->multiOptionWidget.editable.setData = setValue;
  w->multiOptionWidget.numberOfOptions = 4;
  setState(w, widget_edit, widget_selected);
  struct Case {
    uint8_t current;
    RE_Rotation_t event;
    int32_t diff;
    uint16_t asked;
  };
  // A turn of 5 detents still moves by one option, from 1 to 2. The last row depends on the order:
  // a turn with the button held is ignored, so the model keeps the 2 that the row before it wrote.
  const Case cases[] = {{3, Rotate_Increment, 1, 0},
                        {0, Rotate_Decrement, -1, 3},
                        {1, Rotate_Increment, 5, 2},
                        {2, Rotate_Decrement_while_click, -1, 2}};
  for (const Case& c : cases) {
    w->multiOptionWidget.currentOption = c.current;
    EXPECT_EQ(input(w, c.event, c.diff), -2);
    EXPECT_EQ(modelValue, c.asked) << "from " << int(c.current);
  }
  EXPECT_EQ(w->multiOptionWidget.currentOption, 2);  // follows the model only on refresh
}

TEST_F(WidgetTest, FocusMovesByTabSkippingDisabledWidgetsAndWraps) {
  // The widgets are added in the order 0, 2, 1, so following the list order instead of the tabs
  // would fail. t0 keeps the tab 0 it starts with, and the label, which cannot be selected, must
  // be passed over.
  widget_t* t0 = addNumberEditor(0, 1);
  widget_t* t2 = addNumberEditor(0, 1);
  widget_t* t1 = add(widget_button);
  add(widget_label);
  sel(t2).tab = 2;
  sel(t1).tab = 1;
  struct Case {
    widget_t* from;
    RE_Rotation_t event;
    widget_t* to;
  };
  const Case cases[] = {{t0, Rotate_Increment, t1},
                        {t1, Rotate_Increment, t2},
                        {t2, Rotate_Increment, t0},
                        {t0, Rotate_Decrement, t2},
                        {t2, Rotate_Decrement, t1}};
  for (const Case& c : cases) {
    setState(c.from, widget_selected, widget_idle);
    screen_->current_widget = c.from;
    // The target starts with the opposite previous state, so the checks below only pass if the
    // move writes both fields.
    setState(c.to, widget_idle, widget_selected);
    // The detent count is 1 for both directions: the event alone decides which way the focus goes.
    EXPECT_EQ(input(c.from, c.event, 1), -1);
    EXPECT_EQ(screen_->current_widget, c.to) << "from tab " << sel(c.from).tab;
    EXPECT_EQ(sel(c.from).state, widget_idle);
    EXPECT_EQ(sel(c.from).previous_state, widget_selected);
    EXPECT_EQ(sel(c.to).state, widget_selected);
    EXPECT_EQ(sel(c.to).previous_state, widget_idle);
  }
  t1->enabled = 0;
  // With tab 1 disabled, the next stop after tab 0 is tab 2.
  setState(t0, widget_selected, widget_idle);
  input(t0, Rotate_Increment, 1);
  EXPECT_EQ(screen_->current_widget, t2);
  EXPECT_EQ(input(t2, Rotate_Increment_while_click, 1), -2);  // not a navigation event
}

TEST_F(WidgetTest, EqualTabsGoToTheFirstInListOrderAndASingleWidgetStays) {
  widget_t* a = addNumberEditor(0, 1);
  widget_t* b = addNumberEditor(0, 1);
  widget_t* c = addNumberEditor(0, 1);
  // b and c share a tab, so moving forward from a must pick b, which was added first. Moving back
  // from b looks for a lower tab and finds a.
  sel(b).tab = 5;
  sel(c).tab = 5;
  setState(a, widget_selected, widget_idle);
  input(a, Rotate_Increment, 1);
  EXPECT_EQ(screen_->current_widget, b);
  input(b, Rotate_Decrement, -1);
  EXPECT_EQ(screen_->current_widget, a);

  // A separate screen, so that the widget really has no neighbour. With nowhere to go the turn is
  // reported as -2 and the selection stays.
  widget_t* only = screen_addWidget(newTestScreen());
  widgetDefaultsInit(only, widget_editable);
  sel(only).state = widget_selected;
  EXPECT_EQ(input(only, Rotate_Increment, 1), -2);
  EXPECT_EQ(input(only, Rotate_Decrement, -1), -2);
  EXPECT_EQ(sel(only).state, widget_selected);
}

TEST_F(WidgetTest, LongClickRunsItsActionInAnyStateOrActsAsAClick) {
  widget_t* w = addNumberEditor(0, 10);
  // 42 is arbitrary: it shows that the action's result is returned as it is, while the widget's
  // state is left alone.
  sel(w).longPressAction = [](widget_t*) { return 42; };
  for (widgetStateType state : {widget_idle, widget_selected, widget_edit}) {
    setState(w, state, widget_idle);
    EXPECT_EQ(input(w, LongClick), 42);
    EXPECT_EQ(sel(w).state, state);
  }
  sel(w).longPressAction = nullptr;
  setState(w, widget_selected, widget_idle);
  EXPECT_EQ(input(w, LongClick), -1);
  EXPECT_EQ(sel(w).state, widget_edit);
}

TEST_F(WidgetTest, ButtonsRunTheirActionOnAClickWhileSelected) {
  widget_t* button = add(widget_button);
  // The action returns a screen number, which the input handler passes on to its caller. An idle
  // button answers -1 instead, so the action's result does not get through.
  button->buttonWidget.action = [](widget_t*) { return int(screen_settings); };
  EXPECT_EQ(input(button, Click), -1);  // idle
  setState(button, widget_selected, widget_idle);
  EXPECT_EQ(input(button, Click), screen_settings);
  EXPECT_EQ(sel(button).state, widget_selected);
}

// Drawing: pictures of one widget at (20, 20) in the states a user sees.
class WidgetDrawTest : public WidgetTest {
 protected:
  // The crop covers the whole 128x64 panel, so coordinates in these tests are panel coordinates.
  // Each call sends the frame buffer first and therefore shows everything drawn so far.
  image::MonoImage area() { return panelPicture().crop(0, 0, 128, 64); }
};

TEST_F(WidgetDrawTest, SelectedFrameAndEditInversionOfANumber) {
  widget_t* w = addNumberEditor(0, 500);
  w->posX = 20;
  w->posY = 20;
  w->reservedChars = 4;
  modelValue = 320;
  default_widgetUpdate(w);
  setState(w, widget_selected, widget_idle);
  default_widgetDraw(w);
  const image::MonoImage selected = area();
  expectGolden("number_selected", selected);
  // The frame: one pixel around the field, from (19, 19) to (20 + 4 * 8 + 1, 20 + 14 - 1).
  for (int x = 19; x <= 53; ++x) EXPECT_TRUE(selected.pixel(x, 19)) << x;
  for (int y = 19; y <= 33; ++y) EXPECT_TRUE(selected.pixel(19, y) && selected.pixel(53, y)) << y;

  setState(w, widget_edit, widget_selected);
  default_widgetDraw(w);
  const image::MonoImage editing = area();
  expectGolden("number_editing", editing);
  EXPECT_FALSE(editing.pixel(19, 25)) << "the frame is erased";
  // The field is 4 characters of 8 pixels wide. More than half of its pixels must be lit, which
  // holds for an inverted field but not for white text on black.
  EXPECT_GT(editing.crop(20, 20, 32, 13).litCount(), 32 * 13 / 2) << "black text on white";

  // The way back is drawn one state at a time, as each drawing replaces the look its predecessor
  // left. After the idle drawing no part of the frame may remain.
  setState(w, widget_selected, widget_edit);
  default_widgetDraw(w);
  setState(w, widget_idle, widget_selected);
  default_widgetDraw(w);
  const image::MonoImage idle = area();
  EXPECT_FALSE(idle.pixel(19, 19));
  EXPECT_FALSE(idle.pixel(53, 25));
  EXPECT_EQ(idle.crop(0, 0, 128, 19).litCount(), 0);
}

TEST_F(WidgetDrawTest, TextFieldShowsOnlyTheCursorInverted) {
  std::strcpy(modelText, "T1x");
  widget_t* w = addTextEditor(5);
  w->posX = 20;
  w->posY = 20;
  default_widgetUpdate(w);
  setState(w, widget_edit, widget_selected);
  w->editable.current_edit = 1;
  default_widgetDraw(w);
  const image::MonoImage picture = area();
  expectGolden("text_cursor", picture);
  // Character 1's cell is mostly lit (black '1' on white); the others are white on black.
  EXPECT_GT(picture.crop(28, 20, 8, 14).litCount(), 8 * 14 / 2);
  EXPECT_LT(picture.crop(20, 20, 8, 14).litCount(), 8 * 14 / 2);
  EXPECT_LT(picture.crop(36, 20, 8, 14).litCount(), 8 * 14 / 2);
}

TEST_F(WidgetDrawTest, TextsAreCutToTheirFieldAndOldTextIsBlanked) {
  widget_t* w = add(widget_display);
  w->displayWidget.type = field_string;
  w->displayWidget.getData = getText;
  w->reservedChars = 3;
  std::strcpy(modelText, "MMMMMM");
  default_widgetUpdate(w);
  default_widgetDraw(w);
  EXPECT_STREQ(w->displayString, "MMM");  // shortened for good
  // Three reserved characters of 8 pixels end at column 24, and nothing may be drawn from there to
  // the right edge.
  EXPECT_EQ(area().crop(24, 0, 104, 64).litCount(), 0);
  std::strcpy(modelText, "M");
  // The new text fills only columns 0 to 7; the rest of the field must be painted over, or the
  // earlier characters would stay visible.
  default_widgetUpdate(w);
  default_widgetDraw(w);
  EXPECT_EQ(area().crop(8, 0, 120, 64).litCount(), 0);  // the old MM is gone
}

TEST_F(WidgetDrawTest, DisabledWidgetsAreNotDrawnAndKeepTheirOldPixels) {
  widget_t* w = addNumberEditor(0, 500);
  modelValue = 88;
  default_widgetUpdate(w);
  default_widgetDraw(w);
  const image::MonoImage shown = area();
  // Guards the comparison at the end, which two blank pictures would also pass.
  ASSERT_GT(shown.litCount(), 0);
  w->enabled = 0;
  modelValue = 11;
  default_widgetUpdate(w);
  default_widgetDraw(w);
  EXPECT_EQ(area(), shown);
}

TEST_F(WidgetDrawTest, BitmapWidgetsDrawTheirBitmapAtTheirPosition) {
  // One byte per column, bit 0 on top: 0x81 lights rows 0 and 7 of the left column, 0x18 rows 3
  // and 4 of the right one.
  uint8_t bytes[2] = {0x81, 0x18};
  widget_t* w = add(widget_bmp);
  w->displayBmp.bmp = UG_BMP{bytes, 2, 8, 8, 2};
  // At (126, 56) the 2x8 bitmap just fits into the bottom right corner of the panel, so an offset
  // of one pixel right or down would lose part of it.
  w->posX = 126;
  w->posY = 56;
  default_widgetDraw(w);
  EXPECT_EQ(area().crop(126, 56, 2, 8).toTextArt(), "#.\n..\n..\n.#\n.#\n..\n..\n#.\n");
}

}  // namespace
}  // namespace tipctl::gui_test
