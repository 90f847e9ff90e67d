// The tip library on the virtual station: add, rename and delete through the tips list and the
// tip editor, with the list rebuilt after each, and the library kept across a power cycle; a name
// held by two tips names the first of them.
#include <cstring>

#include "settings.h"
#include "station_ui.h"
#include "tempsensors.h"

namespace tipctl::screens_test {
namespace {

constexpr int kSaveTab = 1;
constexpr int kDeleteTab = 3;
// Combo rows: text centred on the panel, FONT_6X8, first row at y 17, 10 pixels apart.
constexpr int kRow0Y = 17;
constexpr int kRowPitch = 10;

class Tips : public StationUi {
 protected:
  bool rowShows(int row, const std::string& text) const {
    const int x = 64 - static_cast<int>(text.size() / 2) * 6;
    return shows(x, kRow0Y + row * kRowPitch, FONT_6X8, text);
  }
  void openEditorAt(int row) {
    turn(row);
    click();
  }
  // Edits the name field from the start: turns[i] detents at character i, then leaves editing.
  // The editor keeps its focus between visits: `focusTab` is where it was left.
  void editName(int focusTab, const std::vector<int>& turns) {
    turn(-focusTab);
    click();
    for (int i = 0; i < 4; i++) {
      if (i < static_cast<int>(turns.size())) turn(turns[i]);
      click();
    }
  }
  void pressButton(int focusTab, int tab) {
    turn(tab - focusTab);
    click();
  }
};

TEST_F(Tips, AddRenameAndDelete) {
  bootToMain();
  openMenuItem(MENU_TIPS);
  ASSERT_TRUE(rowShows(0, "DFLT"));
  ASSERT_TRUE(rowShows(1, "B  "));
  ASSERT_TRUE(rowShows(2, "BC2"));
  ASSERT_TRUE(rowShows(3, "D24"));

  // Add: ADD NEW opens the editor with three spaces and no DELETE.
  openEditorAt(4);
  EXPECT_FALSE(shows(90, 56, FONT_6X8, "DELETE"));
  editName(0, {1, 0, 0, 18});  // ' ' steps to '0'; the fourth position extends the name: 'A'
  pressButton(0, kSaveTab);
  EXPECT_EQ(systemSettings.currentNumberOfTips, 5);
  EXPECT_STREQ(systemSettings.ironTips[4].name, "0  A");
  EXPECT_TRUE(rowShows(0, "DFLT")) << "the list opens again on its first row";

  // Rename BC2 to CC2.
  openEditorAt(2);
  EXPECT_TRUE(shows(90, 56, FONT_6X8, "DELETE"));
  editName(kSaveTab, {1});
  pressButton(0, kSaveTab);
  EXPECT_STREQ(systemSettings.ironTips[2].name, "CC2");
  EXPECT_TRUE(rowShows(2, "CC2"));

  // Delete D24: the tips above it move down; the selected tip (B, below it) stays selected.
  const uint8_t selected = systemSettings.currentTip;
  openEditorAt(3);
  pressButton(kSaveTab, kDeleteTab);
  EXPECT_EQ(systemSettings.currentNumberOfTips, 4);
  EXPECT_TRUE(rowShows(3, "0  A"));
  EXPECT_EQ(systemSettings.currentTip, selected);
  EXPECT_STREQ(getCurrentTip()->name, "B  ");

  const auto restored = powerCycle();
  EXPECT_EQ(restored.at("tips"), "4");
  EXPECT_EQ(restored.at("tip2.name"), "CC2");
  EXPECT_EQ(restored.at("tip3.name"), "0  A");
  EXPECT_EQ(restored.at("tip.name"), "B  ");
}

// Two tips of the same name: the editor finds a tip by its name, so whichever row was chosen,
// rename and delete act on the first slot of that name.
struct SameNameCase {
  const char* name;
  bool del;
};

void PrintTo(const SameNameCase& c, std::ostream* os) { *os << c.name; }

class SameName : public Tips, public ::testing::WithParamInterface<SameNameCase> {};

TEST_P(SameName, TheSecondRowActsOnTheFirstTip) {
  bootToMain();
  std::memcpy(systemSettings.ironTips[3].name, "BC2", sizeof("BC2"));  // D24 renamed by hand
  const tipData first = systemSettings.ironTips[2];
  const tipData second = systemSettings.ironTips[3];
  openMenuItem(MENU_TIPS);
  ASSERT_TRUE(rowShows(2, "BC2"));
  ASSERT_TRUE(rowShows(3, "BC2"));

  openEditorAt(3);
  if (GetParam().del) {
    pressButton(0, kDeleteTab);
    EXPECT_EQ(systemSettings.currentNumberOfTips, 3);
    EXPECT_EQ(std::memcmp(&systemSettings.ironTips[2], &second, sizeof(tipData)), 0)
        << "the second tip moved down: the first one is gone";
  } else {
    editName(0, {1});  // BC2 -> CC2
    pressButton(0, kSaveTab);
    EXPECT_STREQ(systemSettings.ironTips[2].name, "CC2");
    EXPECT_STREQ(systemSettings.ironTips[3].name, "BC2");
    EXPECT_EQ(systemSettings.ironTips[2].calADC_At_200, first.calADC_At_200);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, SameName,
                         ::testing::Values(SameNameCase{"rename", false},
                                           SameNameCase{"delete", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tipctl::screens_test
