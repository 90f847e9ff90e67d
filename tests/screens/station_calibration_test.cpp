// A full calibration on the virtual station of a tip whose true curve differs from its stored
// one: the person enters what the tip thermometer shows at each point, and afterwards the
// station reads the true tip temperature.
#include <cmath>

#include "adc_global.h"
#include "heater_guard.h"
#include "iron.h"
#include "settings.h"
#include "station_ui.h"
#include "tempsensors.h"

namespace tipctl::screens_test {
namespace {

constexpr double kSettleMs = 12000;
constexpr double kReachTimeoutMs = 60000;

class Calibration : public StationUi {
 protected:
  // Tip "B" is stored (selected after a factory reset); the iron holds "B-off", which reads
  // fewer counts than that calibration says.
  Calibration() : StationUi(offTipConfig()) {}
  static sim::StationConfig offTipConfig() {
    sim::StationConfig config;
    config.tip = "B-off";
    return config;
  }

  bool onInputScreen() const { return shows(10, 16, FONT_6X8, "Set measured temp."); }

  // Worst difference between the reading and the tip thermometer, holding each temperature in
  // turn from a tip that has cooled below the first (an idle tip only cools slowly).
  double worstErrorBetween250And350() {
    setCurrentMode(mode_standby);
    EXPECT_TRUE(station.runUntil([&] { return station.world().tipBodyC() < 240; }, 600000));
    double worst = 0;
    for (uint16_t t : {250, 275, 300, 325, 350}) {
      setCurrentMode(mode_set);
      setSetTemperature(t);
      runMs(kSettleMs);
      const double error = std::fabs(readTipTemperatureCompensated(0) - station.world().tipBodyC());
      worst = std::max(worst, error);
    }
    return worst;
  }

  // On the input screen: sets the field from `preset` to `value` one detent per pass, then OK.
  void enter(int preset, int value, bool firstPoint) {
    if (!firstPoint) turn(-1);  // focus is still on OK from the previous point
    click();
    turn(value - preset);
    click();
    turn(1);
    click();
  }
};

TEST_F(Calibration, EnteringTheTrueTemperaturesMakesTheStationReadThem) {
  bootToMain();
  ASSERT_GT(worstErrorBetween250And350(), 6) << "the stored calibration should be off";
  setCurrentMode(mode_standby);

  openMenuItem(MENU_CAL);
  const int presets[] = {200, 300, 400};
  for (int point = 0; point < 3; point++) {
    EXPECT_TRUE(shows(0, 30, FONT_6X8, "Setting temp.to " + std::to_string(presets[point]) + "C"));
    ASSERT_TRUE(waitForPanel([&] { return onInputScreen(); }, kReachTimeoutMs))
        << "point " << point << " never reached";
    runMs(kSettleMs);
    const int measured = static_cast<int>(std::lround(station.world().tipBodyC()));
    enter(presets[point], measured, point == 0);
  }
  runMs(300);
  ASSERT_TRUE(shows(20, 16, FONT_8X14, "Cal succeed"));
  EXPECT_EQ(heaterGuardFault(), heater_fault_none);
  const tipData& tip = *getCurrentTip();
  std::printf("calibrated %u %u %u\n", tip.calADC_At_200, tip.calADC_At_300, tip.calADC_At_400);
  click();  // Finish
  EXPECT_TRUE(shows(1, 1, FONT_8X14, "STB:")) << "back on the main screen, in the mode from before";

  EXPECT_LE(worstErrorBetween250And350(), 3.0);
  const auto restored = powerCycle();
  EXPECT_EQ(restored.at("cal"), std::to_string(tip.calADC_At_200) + "," +
                                    std::to_string(tip.calADC_At_300) + "," +
                                    std::to_string(tip.calADC_At_400));
}

}  // namespace
}  // namespace tipctl::screens_test

namespace tipctl::screens_test {
namespace {

struct Leave {
  const char* name;
  void (*leave)(StationUi&);
};

void PrintTo(const Leave& c, std::ostream* os) { *os << c.name; }

class LeavingCalibration : public StationUi, public ::testing::WithParamInterface<Leave> {};

TEST_P(LeavingCalibration, PutsBackModeSetTemperatureAndPid) {
  bootToMain();
  turn(1);
  longClick();  // boost: its temperature is the one in force when the calibration starts
  const uint16_t boostTemperature = getSetTemperature();
  openMenuItem(MENU_CAL);
  ASSERT_EQ(getSetTemperature(), 200);
  runMs(3000);

  GetParam().leave(*this);

  EXPECT_FALSE(shows(0, 30, FONT_6X8, "Setting temp.to 200C"));
  EXPECT_EQ(getCurrentMode(), mode_boost);
  EXPECT_EQ(currentPID.Kp, getCurrentTip()->PID.Kp);
  EXPECT_EQ(currentPID.Ki, getCurrentTip()->PID.Ki);
  setCurrentMode(mode_set);
  EXPECT_EQ(getSetTemperature(), boostTemperature);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LeavingCalibration,
    ::testing::Values(Leave{"press_turn", [](StationUi& t) { t.pressTurn(-1); }},
                      Leave{"cancel_on_input",
                            [](StationUi& t) {
                              t.pressTurn(+1);  // to the input screen before the point is reached
                              ASSERT_TRUE(t.shows(10, 16, FONT_6X8, "Set measured temp."));
                              t.turn(2);  // past OK to CANCEL
                              t.click();
                            }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tipctl::screens_test
