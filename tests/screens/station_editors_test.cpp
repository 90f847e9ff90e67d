// The value editors on the virtual station: every step is live, SAVE survives a power cycle,
// CANCEL puts the stored value back.
#include <cmath>
#include <functional>

#include "settings.h"
#include "ssd1306.h"
#include "station_ui.h"
#include "tempsensors.h"

namespace tipctl::screens_test {
namespace {

struct EditorCase {
  const char* name;
  int menuRow;
  int fieldTab;
  int saveTab;  // CANCEL follows SAVE, except on the PID editor (AUTO between)
  int cancelTab;
  int detents;
  std::function<double()> live;  // the value the station runs with now
  const char* restoredKey;       // what a fresh boot reads back
  double perDetent;              // live change per detent
};

void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

// A gain as its field shows it, in steps of the editor.
double shownGain(double gain) { return std::round(gain * 1e5); }

const EditorCase kEditors[] = {
    {"contrast", MENU_SCREEN, 0, 1, 2, -3, [] { return getContrast(); }, "contrast", 1},
    {"boost_temperature", MENU_BOOST, 1, 2, 3, 3, [] { return currentBoostSettings.temperature; },
     "boost.temperature", 1},
    {"sleep_time", MENU_SLEEP, 0, 3, 4, 2, [] { return currentSleepSettings.sleepTime; },
     "sleep.sleepTime", 1},
    {"standby_time", MENU_SLEEP, 2, 3, 4, -2, [] { return currentSleepSettings.standbyTime; },
     "sleep.standbyTime", 1},
    {"pid_ki", MENU_PID, 1, 3, 5, 2, [] { return shownGain(currentPID.Ki); }, "pid.Ki", 1},
};

class Editor : public StationUi, public ::testing::WithParamInterface<EditorCase> {
 protected:
  // Opens the editor and changes its field by the case's detents, one per pass.
  double editField() {
    const EditorCase& c = GetParam();
    bootToMain();
    openMenuItem(c.menuRow);
    turn(c.fieldTab);
    click();
    const double before = c.live();
    turn(c.detents);
    runMs(300);
    EXPECT_NEAR(c.live(), before + c.detents * c.perDetent, 1e-6) << "not live";
    click();  // done editing
    return before;
  }
  void press(int buttonTab) {
    turn(buttonTab - GetParam().fieldTab);
    click();
  }
};

TEST_P(Editor, SaveKeepsTheValueAcrossAPowerCycle) {
  const EditorCase& c = GetParam();
  const double before = editField();
  press(c.saveTab);
  EXPECT_TRUE(shows(1, 1, FONT_8X14, "STB:")) << "SAVE returns to the main screen";

  const auto restored = powerCycle();
  ASSERT_TRUE(restored.count(c.restoredKey)) << c.restoredKey;
  double value = std::stod(restored.at(c.restoredKey));
  if (std::string(c.name) == "pid_ki") value = shownGain(value);
  EXPECT_NEAR(value, before + c.detents * c.perDetent, 1e-6);
}

TEST_P(Editor, SaveWithNothingChangedWritesNothing) {
  bootToMain();
  openMenuItem(GetParam().menuRow);
  const uint32_t operations = station.flash().operationCount();
  turn(GetParam().saveTab);
  click();
  EXPECT_TRUE(shows(1, 1, FONT_8X14, "STB:")) << "SAVE returns to the main screen";
  EXPECT_EQ(station.flash().operationCount(), operations) << "the stored record is the same";
}

TEST_P(Editor, CancelPutsTheStoredValueBack) {
  const EditorCase& c = GetParam();
  const double before = editField();
  const auto page = station.flash().image();
  press(c.cancelTab);
  EXPECT_TRUE(shows(1, 1, FONT_8X14, "STB:")) << "CANCEL returns to the main screen";
  EXPECT_NEAR(c.live(), before, 1e-6);
  EXPECT_EQ(station.flash().image(), page) << "CANCEL stores nothing";
}

INSTANTIATE_TEST_SUITE_P(Screens, Editor, ::testing::ValuesIn(kEditors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationUi, ContrastStepsReachThePanel) {
  bootToMain();
  const uint8_t before = glass.contrast();
  openMenuItem(MENU_SCREEN);
  click();
  turn(5);
  EXPECT_EQ(glass.contrast(), before + 5);
}

}  // namespace
}  // namespace tipctl::screens_test
