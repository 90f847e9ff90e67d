// What the editors keep, on the virtual station: PID SAVE stores the whole tuning record, leaving
// an editor by turning with the button held keeps the live edit without storing it, and a tuning
// run hands the iron back in the mode it was started from.
#include <cstddef>
#include <cstring>
#include <functional>

#include "iron.h"
#include "settings.h"
#include "ssd1306.h"
#include "station_ui.h"

namespace tipctl::screens_test {
namespace {

constexpr int kPidSaveTab = 3;
constexpr int kPidAutoTab = 4;
constexpr double kTuningTimeoutMs = 60.0 * 60 * 1000;

// --- PID SAVE -----------------------------------------------------------------------------

// The working copy can hold limits other than the stored ones (for instance after the tip it
// came from was deleted); SAVE stores the record as it is, limits included.
TEST_F(StationUi, PidSaveStoresTheWholeRecordAcrossAPowerCycle) {
  bootToMain();
  currentPID.max = 0.8;
  currentPID.min = 0.0;
  currentPID.maxI = 150;
  currentPID.minI = -40;
  openMenuItem(MENU_PID);
  turn(kPidSaveTab);
  const pid_values_t held = currentPID;
  click();
  ASSERT_TRUE(shows(1, 1, FONT_8X14, "STB:")) << "SAVE returns to the main screen";

  const size_t at = offsetof(systemSettings_t, ironTips) +
                    systemSettings.currentTip * sizeof(tipData) + offsetof(tipData, PID);
  EXPECT_EQ(std::memcmp(station.flash().image().data() + at, &held, sizeof(held)), 0)
      << "the stored record is not the one the editor held";

  const auto restored = powerCycle();
  EXPECT_EQ(restored.at("pid.max"), "0.8");
  EXPECT_EQ(restored.at("pid.min"), "0");
  EXPECT_EQ(restored.at("pid.maxI"), "150");
  EXPECT_EQ(restored.at("pid.minI"), "-40");
}

// --- leaving an editor with the button held -------------------------------------------------

struct LeaveCase {
  const char* name;
  int menuRow;
  int fieldTab;
  std::function<double()> live;
  int nextX, nextY;  // where the title of the screen one index up starts
  const char* nextTitle;
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

const LeaveCase kLeaves[] = {
    {"pid_gain", MENU_PID, 1, [] { return currentPID.Ki; }, 0, 0, "SLEEP & STANDBY"},
    {"sleep_temperature", MENU_SLEEP, 1, [] { return currentSleepSettings.sleepTemperature; }, 50,
     0, "CONTRAST"},
    {"contrast", MENU_SCREEN, 0, [] { return getContrast(); }, 50, 0, "BOOST"},
    {"boost_time", MENU_BOOST, 0, [] { return currentBoostSettings.time; }, 0, 0, "TIPS"},
};

class LeaveEditor : public StationUi, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveEditor, PressAndTurnKeepsTheLiveEditUnsaved) {
  const LeaveCase& c = GetParam();
  bootToMain();
  openMenuItem(c.menuRow);
  turn(c.fieldTab);
  click();
  const double before = c.live();
  turn(2);
  const double edited = c.live();
  ASSERT_NE(edited, before);
  const auto page = station.flash().image();

  pressTurn(+1);  // still editing: the turn with the button held leaves the screen
  ASSERT_TRUE(shows(c.nextX, c.nextY, FONT_8X14, c.nextTitle)) << "not on the next screen";
  runMs(1000);
  EXPECT_EQ(c.live(), edited) << "cancelled on the way out";
  EXPECT_TRUE(station.flash().image() == page) << "saved on the way out";
}

INSTANTIATE_TEST_SUITE_P(Screens, LeaveEditor, ::testing::ValuesIn(kLeaves),
                         [](const auto& info) { return std::string(info.param.name); });

// --- AUTO from sleep or boost ----------------------------------------------------------------

struct AutoFromCase {
  const char* name;
  std::function<void(StationUi&)> enter;  // from the main screen after boot
  iron_mode_t mode;
  std::function<uint16_t()> target;
};

void PrintTo(const AutoFromCase& c, std::ostream* os) { *os << c.name; }

const AutoFromCase kAutoFrom[] = {
    {"boost",
     [](StationUi& ui) {
       ui.turn(1);  // wakes the iron into set mode
       ui.longClick();
     },
     mode_boost, [] { return currentBoostSettings.temperature; }},
    {"sleep",
     [](StationUi& ui) {
       ui.station.setInHand(false);  // in the stand: no activity
       ui.turn(1);                   // set mode, asleep at once with the factory sleep time 0
       ui.runMs(1000);
       // Longer than the run, so that the run's set mode does not fall asleep on its own.
       currentSleepSettings.sleepTime = 999;
       currentSleepSettings.standbyTime = 999;
     },
     mode_sleep, [] { return currentSleepSettings.sleepTemperature; }},
};

class AutoFrom : public StationUi, public ::testing::WithParamInterface<AutoFromCase> {};

TEST_P(AutoFrom, TheRunEndsInTheModeItWasStartedFrom) {
  const AutoFromCase& c = GetParam();
  bootToMain();
  c.enter(*this);
  ASSERT_EQ(getCurrentMode(), c.mode);
  openMenuItem(MENU_PID);
  turn(kPidAutoTab);
  click();
  ASSERT_TRUE(shows(40, 56, FONT_6X8, "WAIT"));
  EXPECT_EQ(getCurrentMode(), mode_set) << "the run itself is in set mode";

  ASSERT_TRUE(waitForPanel([&] { return shows(40, 56, FONT_6X8, "AUTO"); }, kTuningTimeoutMs));
  EXPECT_EQ(getCurrentMode(), c.mode);
  EXPECT_EQ(getSetTemperature(), c.target());
}

INSTANTIATE_TEST_SUITE_P(Screens, AutoFrom, ::testing::ValuesIn(kAutoFrom),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tipctl::screens_test
