// What the screens do to the rest of the firmware, driven through the knob: tip deletion, the
// end of a tuning run, the calibration result, leaving the calibration, the tip selector.
#include <cstdlib>
#include <cstring>

#include "adc_global.h"
#include "pid.h"
#include "screens_fixture.h"
#include "tempsensors.h"

namespace tipctl::screens_test {
namespace {

// Tip editor buttons, by focus order after the name field.
constexpr int kDeleteTab = 3;

void openTipEditor(ScreensTest& t, int row) {
  t.openMenuItem(TIPS_ITEM);
  for (int i = 0; i < row; i++) t.turn(1);
  t.click();
}

void pressDelete(ScreensTest& t) {
  for (int i = 0; i < kDeleteTab; i++) t.turn(1);
  t.click();
}

// --- deleting a tip keeps the selection on a real tip, applied everywhere ------------------

struct DeletionCase {
  uint8_t current;
  int deleted;
  uint8_t expectedIndex;
  const char* expectedName;
  bool tipChanged;  // the selected tip itself was deleted
};

void PrintTo(const DeletionCase& c, std::ostream* os) {
  *os << "current " << int(c.current) << ", delete " << c.deleted;
}

class TipDeletion : public ScreensTest, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(TipDeletion, KeepsTheRightTipSelectedAndApplied) {
  const DeletionCase& c = GetParam();
  systemSettings.currentTip = c.current;
  setCurrentTip(c.current);
  currentPID.Kp = 0.5;  // a live, unsaved edit of the selected tip
  setupPIDFromStruct();
  skipSplash();

  openTipEditor(*this, c.deleted);
  pressDelete(*this);

  EXPECT_EQ(systemSettings.currentNumberOfTips, 3);
  EXPECT_EQ(systemSettings.currentTip, c.expectedIndex);
  EXPECT_STREQ(systemSettings.ironTips[c.expectedIndex].name, c.expectedName);
  // The conversion follows the selection, and it is stored; working copy and controller take the
  // tuning of a newly selected tip, and keep the one in force while the selected tip stays.
  EXPECT_EQ(getCurrentTip(), &systemSettings.ironTips[c.expectedIndex]);
  const double kpInForce = c.tipChanged ? systemSettings.ironTips[c.expectedIndex].PID.Kp : 0.5;
  EXPECT_EQ(currentPID.Kp, kpInForce);
  EXPECT_EQ(model().loadedPID.Kp, kpInForce);
  EXPECT_EQ(model().lastSaved.currentTip, c.expectedIndex);
  EXPECT_EQ(model().lastSaved.currentNumberOfTips, 3);

  for (int i = 0; i < 4; i++) turn(1);  // past the three tips and ADD NEW to EXIT
  click();
  pass();
  EXPECT_TRUE(shows(1, 50, FONT_8X14, c.expectedName));
}

INSTANTIATE_TEST_SUITE_P(Screens, TipDeletion,
                         ::testing::Values(DeletionCase{2, 1, 1, "T2", false},  // below the current
                                           DeletionCase{1, 1, 1, "T2", true},   // the current one
                                           DeletionCase{3, 3, 2, "T2", true},   // the current, last
                                           DeletionCase{1, 3, 1, "T1",
                                                        false}),  // above the current
                         [](const auto& info) {
                           return "current" + std::to_string(info.param.current) + "_delete" +
                                  std::to_string(info.param.deleted);
                         });

TEST_F(ScreensTest, TheLastTipCannotBeDeleted) {
  systemSettings.currentNumberOfTips = 2;
  skipSplash();
  openTipEditor(*this, 1);
  pressDelete(*this);  // one tip left; DELETE stays the editor's focus
  ASSERT_EQ(systemSettings.currentNumberOfTips, 1);
  const int saves = model().saves;

  openTipEditor(*this, 0);
  EXPECT_FALSE(shows(90, 56, FONT_6X8, "DELETE"));
  click();  // on the hidden DELETE

  EXPECT_EQ(systemSettings.currentNumberOfTips, 1);
  EXPECT_STREQ(systemSettings.ironTips[0].name, "T0");
  EXPECT_EQ(model().saves, saves);
}

TEST_F(ScreensTest, ADeletedTipLeavesAddNewReachableAgain) {
  systemSettings.currentNumberOfTips = 10;
  skipSplash();
  openTipEditor(*this, 9);
  pressDelete(*this);
  for (int i = 0; i < 9; i++) turn(1);
  pass();
  // Nine tips, then ADD NEW on the fourth visible line (scrolled by six).
  EXPECT_TRUE(shows(46, 17 + 3 * 10, FONT_6X8, "ADD NEW"));
}

// --- the PID editor and the end of a tuning run --------------------------------------------

constexpr int kAutoTab = 4;

void pressAuto(ScreensTest& t) {
  t.openMenuItem(PID_ITEM);
  for (int i = 0; i < kAutoTab; i++) t.turn(1);
  t.click();
}

TEST_F(ScreensTest, TuningRunIgnoresInputUntilItEnds) {
  skipSplash();
  pressAuto(*this);
  EXPECT_EQ(model().mode, mode_set);
  EXPECT_TRUE(shows(40, 56, FONT_6X8, "WAIT"));

  pressTurn(+1);
  pressTurn(-1);
  click();
  longClick();
  turn(5);
  EXPECT_TRUE(shows(50, 0, FONT_8X14, "PID"));
  EXPECT_TRUE(model().autoTuneRunning);
}

struct TuningEnd {
  const char* name;
  bool aborted;
  double expectedKp;  // currentPID.Kp after the editor collected the run
};

void PrintTo(const TuningEnd& c, std::ostream* os) { *os << c.name; }

class TuningRunEnd : public ScreensTest, public ::testing::WithParamInterface<TuningEnd> {};

TEST_P(TuningRunEnd, RestoresModeAndShowsAutoAgain) {
  skipSplash();
  const double kpBefore = currentPID.Kp;
  model().tunedKp = 0.0031;  // what the tuner reports, even after an abort
  model().tunedKi = 0.0002;
  model().tunedMaxI = 5000;
  model().tunedMinI = -1250;
  pressAuto(*this);

  model().autoTuneRunning = false;
  model().autoTuneAborted = GetParam().aborted;
  pass();
  pass();

  EXPECT_EQ(model().mode, mode_standby);
  EXPECT_TRUE(shows(40, 56, FONT_6X8, "AUTO"));
  const double expectedKp = GetParam().aborted ? kpBefore : GetParam().expectedKp;
  EXPECT_DOUBLE_EQ(currentPID.Kp, expectedKp);
  if (!GetParam().aborted) {
    EXPECT_EQ(currentPID.maxI, 5000) << "the integral limits come with the tuned gains";
    EXPECT_EQ(currentPID.minI, -1250);
  }
  // The controller regulates with what the editor shows.
  EXPECT_DOUBLE_EQ(model().loadedPID.Kp, currentPID.Kp);
  EXPECT_DOUBLE_EQ(model().loadedPID.Ki, currentPID.Ki);
  EXPECT_EQ(model().loadedPID.maxI, currentPID.maxI);
  EXPECT_EQ(model().loadedPID.minI, currentPID.minI);
  EXPECT_TRUE(shows(55, 17, FONT_6X8, GetParam().aborted ? ".20   " : "3.10  "));

  pressTurn(+1);  // the editor can be left again
  EXPECT_FALSE(shows(50, 0, FONT_8X14, "PID"));
}

INSTANTIATE_TEST_SUITE_P(Screens, TuningRunEnd,
                         ::testing::Values(TuningEnd{"completed", false, 0.0031},
                                           TuningEnd{"aborted", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- gain fields: the gain times 10^5, rounded, two decimals; at most 655.35 ----------------

struct GainCase {
  double gain;
  const char* shown;
};

void PrintTo(const GainCase& c, std::ostream* os) { *os << c.gain; }

class GainField : public ScreensTest, public ::testing::WithParamInterface<GainCase> {};

TEST_P(GainField, ShowsTheScaledGain) {
  skipSplash();
  currentPID.Kp = GetParam().gain;
  openMenuItem(PID_ITEM);
  pass();
  EXPECT_TRUE(shows(55, 17, FONT_6X8, GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Screens, GainField,
                         ::testing::Values(GainCase{0.0, "0.00  "},      // a gain turned off
                                           GainCase{0.00007, "0.07  "},  // factory Kd
                                           GainCase{0.0003, ".30   "},   // 29.99999... rounds
                                           GainCase{0.004007, "4.01  "},
                                           GainCase{0.02, "20.00 "},   // factory Kp of "D24"
                                           GainCase{0.222, "222.00"},  // an integral gain
                                           GainCase{0.65535, "655.35"},
                                           GainCase{0.8, "655.35"},  // beyond: the limit
                                           GainCase{-0.1, "0.00  "}));

// A detent moves the shown value by one step of 0.01, a fast turn by 1.00, and the controller
// runs with the result; at the limit a gain too large to show is left as it is.
struct GainStep {
  const char* name;
  double gain;
  int detents;  // 3 or more in one pass: one fast turn
  double after;
};

void PrintTo(const GainStep& c, std::ostream* os) { *os << c.name; }

class GainEditor : public ScreensTest, public ::testing::WithParamInterface<GainStep> {};

TEST_P(GainEditor, StepsByTheShownScaleAndReloadsTheController) {
  const GainStep& c = GetParam();
  skipSplash();
  currentPID.Kp = c.gain;
  openMenuItem(PID_ITEM);
  const int loads = model().pidLoads;
  click();
  if (c.detents >= 3) {
    turn(c.detents);
  } else {
    for (int i = 0; i < std::abs(c.detents); i++) turn(c.detents > 0 ? 1 : -1);
  }
  EXPECT_DOUBLE_EQ(currentPID.Kp, c.after);
  EXPECT_GT(model().pidLoads, loads);
  EXPECT_DOUBLE_EQ(model().loadedPID.Kp, currentPID.Kp);
}

INSTANTIATE_TEST_SUITE_P(Screens, GainEditor,
                         ::testing::Values(GainStep{"up", 0.02, 1, 0.02001},
                                           GainStep{"down", 0.004007, -2, 0.00399},
                                           GainStep{"fast", 0.02, 3, 0.021},
                                           GainStep{"floor", 0.00001, -2, 0},
                                           GainStep{"to_the_limit", 0.65534, 2, 0.65535},
                                           GainStep{"beyond_the_limit_up", 0.8, 1, 0.8},
                                           GainStep{"beyond_the_limit_down", 0.8, -1, 0.65534}),
                         [](const auto& info) { return std::string(info.param.name); });

// SAVE stores the working copy as the tip's tuning and the controller runs with it, whatever
// path changed the working copy.
TEST_F(ScreensTest, SaveStoresTheShownGainsAndLoadsThem) {
  constexpr int kSaveTab = 3;
  skipSplash();
  openMenuItem(PID_ITEM);
  currentPID.Kp = 0.3;
  currentPID.maxI = 7;
  for (int i = 0; i < kSaveTab; i++) turn(1);
  click();
  EXPECT_EQ(getCurrentTip()->PID.Kp, 0.3);
  EXPECT_EQ(model().lastSaved.ironTips[model().selectedTip].PID.maxI, 7);
  EXPECT_EQ(model().loadedPID.Kp, 0.3);
  EXPECT_EQ(model().loadedPID.maxI, 7);
}

// --- splash and debug screens ---------------------------------------------------------------

TEST_F(ScreensTest, InputDuringTheSplashIsDropped) {
  click();
  turn(3);
  longClick();
  pressTurn(+1);  // 804 ms
  pass();         // 1005 ms: the main screen takes over
  EXPECT_EQ(model().mode, mode_standby);
  EXPECT_EQ(model().userSetTemperature, 320);
  EXPECT_TRUE(shows(36, 1, FONT_8X14, "0  ", true)) << "the set temperature is still edited";
}

// The set temperature stops where the other temperature editors do: the highest target the
// station regulates to.
TEST_F(ScreensTest, TheSetTemperatureStopsAtTheHighestTarget) {
  skipSplash();
  turn(1);  // wakes into set mode
  setSetTemperature(445);
  turn(3);  // a fast turn: 10 up, kept at 450
  EXPECT_EQ(model().userSetTemperature, 450);
  turn(1);
  EXPECT_EQ(model().userSetTemperature, 450);
  EXPECT_TRUE(shows(36, 1, FONT_8X14, "450", true));
}

// Start-up repaired the stored record: the splash screen says so above the logo and stays up
// for three seconds, so that it can be read.
TEST_F(ScreensTest, RepairedSettingsAreNoticedOnTheSplashScreen) {
  model().settingsRepaired = 1;
  pass();  // 201 ms
  EXPECT_TRUE(shows(13, 3, FONT_6X8, "SETTINGS REPAIRED"));
  expectGolden("splash_settings_repaired", panel());
  for (int i = 0; i < 13; i++) pass();  // 2814 ms
  EXPECT_TRUE(shows(13, 3, FONT_6X8, "SETTINGS REPAIRED")) << "still up after 2.8 s";
  pass();  // 3015 ms
  EXPECT_TRUE(shows(1, 1, FONT_8X14, "STB:"));
}

// On the second debug screen a calibration point stays between its neighbours and inside the
// ADC's range, however far it is turned: the conversion keeps points that rise.
TEST_F(ScreensTest, DebugCalibrationPointsStayBetweenTheirNeighbours) {
  skipSplash();
  openMenuItem(PID_ITEM);
  pressTurn(-1);  // the second debug screen; the set point is selected
  const tipData& tip = *getCurrentTip();
  const uint16_t c300 = tip.calADC_At_300;

  turn(1);  // the 200 C point
  click();
  for (int i = 0; i < 12; i++) turn(3);  // fast turns: 100 counts each
  EXPECT_EQ(tip.calADC_At_200, c300 - 1);
  click();

  turn(1);
  turn(1);  // the 400 C point
  click();
  for (int i = 0; i < 12; i++) turn(3);
  EXPECT_EQ(tip.calADC_At_400, 4095);
  for (int i = 0; i < 25; i++) turn(-3);
  EXPECT_EQ(tip.calADC_At_400, c300 + 1);
  click();
}

TEST_F(ScreensTest, DebugCalibrationEditsAreLiveAndLeavingEndsDebugMode) {
  skipSplash();
  openMenuItem(PID_ITEM);
  currentPID.Kp = 0.5;  // an unsaved edit in the PID editor
  pressTurn(-1);        // to the second debug screen
  EXPECT_EQ(model().debugMode, 1);
  EXPECT_EQ(currentPID.Kp, 0.002) << "the debug tuning is in the working copy";
  EXPECT_EQ(model().loadedPID.Kp, getCurrentTip()->PID.Kp) << "the controller is not reloaded";

  turn(1);
  turn(1);  // the 300 C point
  click();
  turn(3);  // a fast turn: one big step of 100
  EXPECT_EQ(getCurrentTip()->calADC_At_300, 2001 + 100);
  click();

  const int saves = model().saves;
  for (int i = 0; i < 3; i++) turn(1);  // CANCEL
  click();
  EXPECT_TRUE(shows(1, 1, FONT_8X14, "STB:"));
  EXPECT_EQ(model().debugMode, 0);
  EXPECT_EQ(currentPID.Kp, getCurrentTip()->PID.Kp);
  EXPECT_EQ(getCurrentTip()->calADC_At_300, 2101) << "kept in RAM";
  EXPECT_EQ(model().saves, saves) << "but not stored";
}

}  // namespace
}  // namespace tipctl::screens_test
