// What the screens do to the rest of the firmware, driven through the knob: tip deletion, the
// end of a tuning run, the calibration result, leaving the calibration, the tip selector.
#include <cstring>

#include "adc_global.h"
#include "screens_fixture.h"
#include "tempsensors.h"

namespace tipctl::screens_test {
namespace {

// Tip editor buttons, by focus order after the name field.
constexpr int DELETE_TAB = 3;

void openTipEditor(ScreensTest& t, int row) {
  t.openMenuItem(TIPS_ITEM);
  for (int i = 0; i < row; i++) t.turn(1);
  t.click();
}

void pressDelete(ScreensTest& t) {
  for (int i = 0; i < DELETE_TAB; i++) t.turn(1);
  t.click();
}

// --- deleting a tip keeps the selection on a real tip, applied everywhere ------------------

struct DeletionCase {
  uint8_t current;
  int deleted;
  uint8_t expectedIndex;
  const char* expectedName;
};

void PrintTo(const DeletionCase& c, std::ostream* os) {
  *os << "current " << int(c.current) << ", delete " << c.deleted;
}

class TipDeletion : public ScreensTest, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(TipDeletion, KeepsTheRightTipSelectedAndApplied) {
  const DeletionCase& c = GetParam();
  systemSettings.currentTip = c.current;
  setCurrentTip(c.current);
  skipSplash();

  openTipEditor(*this, c.deleted);
  pressDelete(*this);

  EXPECT_EQ(systemSettings.currentNumberOfTips, 3);
  EXPECT_EQ(systemSettings.currentTip, c.expectedIndex);
  EXPECT_STREQ(systemSettings.ironTips[c.expectedIndex].name, c.expectedName);
  // Conversion, working copy and controller all follow the selection, and it is stored.
  EXPECT_EQ(getCurrentTip(), &systemSettings.ironTips[c.expectedIndex]);
  EXPECT_EQ(model().loadedPID.Kp, systemSettings.ironTips[c.expectedIndex].PID.Kp);
  EXPECT_EQ(model().lastSaved.currentTip, c.expectedIndex);
  EXPECT_EQ(model().lastSaved.currentNumberOfTips, 3);

  for (int i = 0; i < 4; i++) turn(1);  // past the three tips and ADD NEW to EXIT
  click();
  pass();
  EXPECT_TRUE(shows(1, 50, FONT_8X14, c.expectedName));
}

INSTANTIATE_TEST_SUITE_P(Screens, TipDeletion,
                         ::testing::Values(DeletionCase{2, 1, 1, "T2"},   // below the current
                                           DeletionCase{1, 1, 1, "T2"},   // the current one
                                           DeletionCase{3, 3, 2, "T2"},   // the current, last
                                           DeletionCase{1, 3, 1, "T1"}),  // above the current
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

constexpr int AUTO_TAB = 4;

void pressAuto(ScreensTest& t) {
  t.openMenuItem(PID_ITEM);
  for (int i = 0; i < AUTO_TAB; i++) t.turn(1);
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
  pressAuto(*this);

  model().autoTuneRunning = false;
  model().autoTuneAborted = GetParam().aborted;
  pass();
  pass();

  EXPECT_EQ(model().mode, mode_standby);
  EXPECT_TRUE(shows(40, 56, FONT_6X8, "AUTO"));
  const double expectedKp = GetParam().aborted ? kpBefore : GetParam().expectedKp;
  EXPECT_DOUBLE_EQ(currentPID.Kp, expectedKp);
  EXPECT_TRUE(shows(55, 17, FONT_6X8, GetParam().aborted ? "20.00 " : "310.00"));

  pressTurn(+1);  // the editor can be left again
  EXPECT_FALSE(shows(50, 0, FONT_8X14, "PID"));
}

INSTANTIATE_TEST_SUITE_P(Screens, TuningRunEnd,
                         ::testing::Values(TuningEnd{"completed", false, 0.0031},
                                           TuningEnd{"aborted", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- gain fields: the gain times 10^7, its low 16 bits, two decimals -----------------------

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
                         ::testing::Values(GainCase{0.0003, "29.99"},   // just under 3000
                                           GainCase{0.0025, "250.00"},
                                           GainCase{0.0065535, "655.35"},
                                           GainCase{0.02, "33.92"}));  // 200000 keeps 3392

TEST_F(ScreensTest, AGainStepReplacesAnOversizedGainAndReloadsTheController) {
  skipSplash();
  currentPID.Kp = 0.02;
  openMenuItem(PID_ITEM);
  const int loads = model().pidLoads;
  click();
  turn(1);
  EXPECT_DOUBLE_EQ(currentPID.Kp, 3393 / 1e7);
  EXPECT_EQ(model().pidLoads, loads + 1);
  EXPECT_DOUBLE_EQ(model().loadedPID.Kp, currentPID.Kp);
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
