// Combo boxes: items, scrolling without wrap-around, hidden items, clicks, line layout and
// centring, and a golden picture of a scrolled menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_fixture.h"
#include "screen.h"
#include "widgets.h"

namespace tipctl::gui_test {
namespace {

// Builds a combo on a new screen, feeds it encoder events and compares the highlighted position,
// the scroll offset or the panel picture with values worked out by hand. makeCombo has to run
// first in a test, because press, current and scroll work on the combo it creates and the item
// list it fills. Pictures are read after comboBoxDraw, through the frame buffer and the panel
// model. There are eight labels, so a combo here can have at most 8 items.
char kTexts[8][12] = {"Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven"};

class ComboTest : public GuiTest {
 protected:
  // A combo of `count` items named after their position; item i opens screen 20 + i.
  widget_t* makeCombo(int count, const UG_FONT* font = FONT_8X14, uint8_t posY = 0) {
    combo_ = screen_addWidget(screen_);
    widgetDefaultsInit(combo_, widget_combo);
    combo_->font_size = font;
    combo_->posY = posY;
    for (int i = 0; i < count; ++i)
      items_.push_back(comboAddItem(combo_, kTexts[i], uint8_t(20 + i)));
    return combo_;
  }
  // Diff is 0 on purpose: a move must come from the event alone. The result is the screen to open,
  // or -1 for none.
  int press(RE_Rotation_t event) { return comboBoxProcessInput(combo_, event, turned(0)); }
  // Counts in order of adding, hidden items included, unlike comboItemToIndex. Gives -1 when the
  // highlight is on none of the added items.
  int current() const {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == combo_->comboBoxWidget.currentItem) return int(i);
    }
    return -1;
  }
  int scroll() const { return combo_->comboBoxWidget.currentScroll; }

  screen_t* screen_ = newTestScreen();
  widget_t* combo_ = nullptr;
  std::vector<comboBox_item_t*> items_;
};

TEST_F(ComboTest, ItemsAreAppendedEnabledAndTheFirstIsHighlighted) {
  makeCombo(3);
  EXPECT_EQ(combo_->comboBoxWidget.items, items_[0]);
  EXPECT_EQ(items_[0]->next_item, items_[1]);
  EXPECT_EQ(items_[2]->next_item, nullptr);
  EXPECT_EQ(items_[1]->text, kTexts[1]);  // kept by pointer
  EXPECT_EQ(items_[2]->action_screen, 22);
  EXPECT_EQ(items_[2]->enabled, 1);
  EXPECT_EQ(current(), 0);
}

TEST_F(ComboTest, SevenItemsInFourLinesScrollByOneWithoutWrapAround) {
  makeCombo(7);
  struct Step {
    RE_Rotation_t event;
    int current, scroll;
  };
  // The window covers scroll to scroll + 3 and moves only when the highlight would leave it. Going
  // down, item 4 lies below 0..3, so scroll becomes 1; going up from 6 with scroll 3, items 5, 4
  // and 3 are still visible and only item 2 pulls scroll down to 2.
  const Step steps[] = {
      {Rotate_Decrement, 0, 0},  // at the first item: nothing
      {Rotate_Increment, 1, 0}, {Rotate_Increment, 2, 0},
      {Rotate_Increment, 3, 0}, {Rotate_Increment, 4, 1},  // items 1..4 visible
      {Rotate_Increment, 5, 2}, {Rotate_Increment, 6, 3},
      {Rotate_Increment, 6, 3},  // at the last: nothing
      {Rotate_Decrement, 5, 3}, {Rotate_Decrement, 4, 3},
      {Rotate_Decrement, 3, 3}, {Rotate_Decrement, 2, 2},
      {Rotate_Decrement, 1, 1}, {Rotate_Decrement, 0, 0},
  };
  int n = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(press(s.event), -1);
    EXPECT_EQ(current(), s.current) << "step " << n;
    EXPECT_EQ(scroll(), s.scroll) << "step " << n;
    ++n;
  }
}

TEST_F(ComboTest, HiddenItemsAreSkippedUncountedAndNotDrawn) {
  makeCombo(6);
  items_[2]->enabled = 0;
  items_[3]->enabled = 0;
  press(Rotate_Increment);
  press(Rotate_Increment);
  EXPECT_EQ(current(), 4);
  // Only visible items count: Zero, One, Four gives index 2 for the item at position 4.
  EXPECT_EQ(comboItemToIndex(combo_, items_[4]), 2);
  EXPECT_EQ(comboItemToIndex(combo_, items_[5]), 3);
  press(Rotate_Decrement);
  EXPECT_EQ(current(), 1);

  // Drawn on consecutive lines: Zero, One, Four, Five (line pitch 16).
  comboBoxDraw(combo_);
  const image::MonoImage shown = panelPicture();
  widget_t* plain = screen_addWidget(newTestScreen());
  widgetDefaultsInit(plain, widget_combo);
  for (int i : {0, 1, 4, 5}) comboAddItem(plain, kTexts[i], 0);
  // The highlight is part of the picture, so it must sit on "One" here too, the second item in
  // both combos.
  plain->comboBoxWidget.currentItem = plain->comboBoxWidget.items->next_item;
  // Both combos draw into the same frame buffer; without clearing it, remains of the first would
  // hide a difference.
  UG_FillScreen(C_BLACK);
  comboBoxDraw(plain);
  EXPECT_EQ(shown, panelPicture());
}

TEST_F(ComboTest, ClickOpensTheHighlightedItemsScreenAndOtherEventsDoNothing) {
  makeCombo(3);
  press(Rotate_Increment);
  EXPECT_EQ(press(Click), 21);
  for (RE_Rotation_t event :
       {LongClick, Rotate_Increment_while_click, Rotate_Decrement_while_click, Rotate_Nothing}) {
    EXPECT_EQ(press(event), -1);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(scroll(), 0);
  }
}

TEST_F(ComboTest, LinesFitTheFontAndTextsAreCentred) {
  makeCombo(5, FONT_6X8, 17);  // (64 - 17) / 10 = 4 lines
  comboBoxDraw(combo_);
  const image::MonoImage shown = panelPicture();
  // First line: frame from row 16 to 17 + 8 = 25 across the whole width; nothing above it.
  EXPECT_EQ(shown.crop(0, 0, 128, 16).litCount(), 0);
  for (int x = 0; x < 128; ++x) EXPECT_TRUE(shown.pixel(x, 16) && shown.pixel(x, 25)) << x;
  // "Zero" (4 characters) and "Three" (5) both start at 64 - 2 * 6 = 52: columns 47..51 dark.
  for (int line : {0, 3}) {
    const int top = 17 + 10 * line;
    EXPECT_EQ(shown.crop(1, top, 51, 8).litCount(), 0) << line;
    EXPECT_GT(shown.crop(52, top, 6, 8).litCount(), 0) << line;
  }
  EXPECT_EQ(shown.crop(0, 57, 128, 7).litCount(), 0) << "a fifth line does not fit";
}

TEST_F(ComboTest, GoldenSevenItemsScrolled) {
  makeCombo(7);
  for (int i = 0; i < 5; ++i) press(Rotate_Increment);
  // Five steps highlight item 5 with items 2 to 5 visible. A wrong scroll stops the test here,
  // before a picture is compared.
  ASSERT_EQ(scroll(), 2);
  comboBoxDraw(combo_);
  expectGolden("combo_scrolled", panelPicture());
}

TEST_F(ComboTest, AFailedItemAllocationLeavesTheComboUnchanged) {
  makeCombo(2);
  failAllocationsAfter(0);
  EXPECT_EQ(comboAddItem(combo_, kTexts[2], 9), nullptr);
  // The limit is global to the process, so it is lifted before the test goes on.
  allowAllocations();
  EXPECT_EQ(items_[1]->next_item, nullptr);
  EXPECT_EQ(current(), 0);
}

TEST_F(ComboTest, AComboWithoutItemsIgnoresInputAndDrawsNothing) {
  makeCombo(0);
  EXPECT_EQ(press(Click), -1);
  EXPECT_EQ(press(Rotate_Increment), -1);
  comboBoxDraw(combo_);
  EXPECT_EQ(panelPicture().litCount(), 0);
}

}  // namespace
}  // namespace tipctl::gui_test
