// The calibration screens driven through the knob: the stored result (or none, when the points
// are unusable) and what leaving the calibration puts back.
#include <array>
#include <cstdlib>

#include "adc_global.h"
#include "screens_fixture.h"
#include "tempsensors.h"

namespace tipctl::screens_test {
namespace {

constexpr std::array<uint16_t, 3> kStepTemperatures = {200, 300, 400};

// On the input screen: puts `value` into the preset field and confirms with OK. The field has the
// focus on the first point only; later the focus is still on OK.
void enterAndConfirm(ScreensTest& t, int preset, int value, bool firstPoint) {
  if (!firstPoint) t.turn(-1);  // from OK back to the field
  t.click();                    // edit
  int delta = value - preset;
  while (std::abs(delta) >= 10) {  // fast turns step by 10
    t.turn(delta > 0 ? 3 : -3);
    delta += delta > 0 ? -10 : 10;
  }
  while (delta != 0) {
    t.turn(delta > 0 ? 1 : -1);
    delta += delta > 0 ? -1 : 1;
  }
  t.click();  // done editing
  t.turn(1);  // to OK
  t.click();
}

// Runs a whole calibration: at each point the tip reports the set temperature reached with
// reading adc[i], and the user enters entered[i].
void calibrate(ScreensTest& t, std::array<int, 3> entered, std::array<uint16_t, 3> adc) {
  t.openMenuItem(CALIBRATION_ITEM);
  for (int i = 0; i < 3; i++) {
    iron_temp_adc_avg = adc[i];
    reachSetTemperature();
    t.pass();
    enterAndConfirm(t, kStepTemperatures[i], entered[i], i == 0);
  }
}

struct CalibrationCase {
  const char* name;
  std::array<int, 3> entered;
  std::array<uint16_t, 3> adc;
  bool usable;
  std::array<uint16_t, 3> stored;  // when usable
};

class CalibrationResult : public ScreensTest,
                          public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(CalibrationResult, StoresUsablePointsAndReportsTheOutcome) {
  const CalibrationCase& c = GetParam();
  model().coldJunction_mC = 25400;  // 25 whole degrees
  skipSplash();
  const tipData before = *getCurrentTip();
  const int saves = model().saves;

  calibrate(*this, c.entered, c.adc);

  const tipData& tip = *getCurrentTip();
  if (c.usable) {
    EXPECT_TRUE(shows(20, 16, FONT_8X14, "Cal succeed"));
    EXPECT_EQ(tip.calADC_At_200, c.stored[0]);
    EXPECT_EQ(tip.calADC_At_300, c.stored[1]);
    EXPECT_EQ(tip.calADC_At_400, c.stored[2]);
    EXPECT_EQ(model().saves, saves + 1);
    EXPECT_EQ(model().lastSaved.ironTips[systemSettings.currentTip].calADC_At_300, c.stored[1]);
  } else {
    EXPECT_TRUE(shows(20, 16, FONT_8X14, "Cal failed"));
    EXPECT_EQ(tip.calADC_At_200, before.calADC_At_200);
    EXPECT_EQ(tip.calADC_At_300, before.calADC_At_300);
    EXPECT_EQ(tip.calADC_At_400, before.calADC_At_400);
    EXPECT_EQ(model().saves, saves);
  }
  EXPECT_TRUE(shows(90, 56, FONT_6X8, "Finish"));
  EXPECT_FALSE(shows(0, 30, FONT_6X8, "Setting temp.to 400C"));
  EXPECT_EQ(model().activeSetTemperature, 400);  // held at the last point until left
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CalibrationResult,
    ::testing::Values(
        CalibrationCase{
            "presets_confirmed", {200, 300, 400}, {1300, 2000, 3000}, true, {1493, 2269, 3243}},
        CalibrationCase{"second_point_too_close",
                        {200, 225, 400},
                        {1300, 2000, 3000},
                        true,
                        {1751, 2752, 3082}},
        CalibrationCase{"equal_readings", {200, 300, 400}, {1500, 1500, 1500}, false, {}},
        // The last segment, steep and short, extrapolates to 4930 counts at 400 C.
        CalibrationCase{
            "400_point_beyond_full_scale", {200, 300, 380}, {1300, 2000, 3900}, false, {}},
        CalibrationCase{"falling_readings", {200, 300, 400}, {3000, 2000, 1300}, false, {}},
        CalibrationCase{"entries_below_ambient", {20, 20, 20}, {1300, 2000, 3000}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- leaving the calibration puts everything back ------------------------------------------

void PrintTo(const CalibrationCase& c, std::ostream* os) { *os << c.name; }

struct LeaveCase {
  const char* name;
  void (*leave)(ScreensTest&);
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class LeavingCalibration : public ScreensTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeavingCalibration, RestoresModeSetTemperatureAndPid) {
  skipSplash();
  longClick();          // boost: the calibration starts from the boost target
  currentPID.Kp = 0.5;  // an unsaved edit, replaced by the tip's record on the way out
  openMenuItem(CALIBRATION_ITEM);
  ASSERT_EQ(model().mode, mode_set);
  ASSERT_EQ(model().activeSetTemperature, 200);

  GetParam().leave(*this);

  EXPECT_EQ(model().mode, mode_boost);
  EXPECT_EQ(model().userSetTemperature, 400);  // the temperature in force when it began
  const pid_values_t& stored = getCurrentTip()->PID;
  EXPECT_EQ(currentPID.Kp, stored.Kp);
  EXPECT_EQ(model().loadedPID.Kp, stored.Kp);

  // A new run starts from the beginning.
  openMenuItem(CALIBRATION_ITEM);
  EXPECT_TRUE(shows(0, 30, FONT_6X8, "Setting temp.to 200C"));
  EXPECT_TRUE(shows(90, 56, FONT_6X8, "CANCEL"));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LeavingCalibration,
    ::testing::Values(LeaveCase{"cancel_while_waiting", [](ScreensTest& t) { t.click(); }},
                      LeaveCase{"cancel_on_input",
                                [](ScreensTest& t) {
                                  reachSetTemperature();
                                  t.pass();
                                  t.turn(1);
                                  t.turn(1);  // CANCEL
                                  t.click();
                                }},
                      LeaveCase{"finish_after_a_run",
                                [](ScreensTest& t) {
                                  for (int i = 0; i < 3; i++) {
                                    iron_temp_adc_avg = static_cast<uint16_t>(1300 + 800 * i);
                                    reachSetTemperature();
                                    t.pass();
                                    enterAndConfirm(t, kStepTemperatures[i], kStepTemperatures[i],
                                                    i == 0);
                                  }
                                  t.click();  // Finish
                                }},
                      LeaveCase{"press_turn_back",
                                [](ScreensTest& t) {
                                  t.pressTurn(-1);  // to the tip editor, the next lower index
                                  ASSERT_TRUE(t.shows(0, 0, FONT_8X14, "TIP"));
                                  t.turn(1);
                                  t.turn(1);  // its CANCEL, back to the tips list
                                  t.click();
                                  for (int i = 0; i < 5; i++) t.turn(1);  // to EXIT
                                  t.click();
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tipctl::screens_test
