// AUTO on the PID editor, on the virtual tip: the relay tuner runs to completion (or is aborted
// when the tip is pulled), input is ignored meanwhile, and the editor shows the outcome.
#include <cmath>

#include "autoTune_PID.h"
#include "heater_guard.h"
#include "iron.h"
#include "pid.h"
#include "settings.h"
#include "station_ui.h"

namespace tipctl::screens_test {
namespace {

constexpr int kAutoTab = 4;
constexpr double kTuningTimeoutMs = 60.0 * 60 * 1000;

class AutoTune : public StationUi {
 protected:
  void pressAuto() {
    bootToMain();
    openMenuItem(MENU_PID);
    turn(kAutoTab);
    click();
  }
  bool showsAuto() const { return shows(40, 56, FONT_6X8, "AUTO"); }
  bool onPidEditor() const { return shows(50, 0, FONT_8X14, "PID"); }
};

// A gain field's text: the gain times 10^5, rounded, shown with two decimals.
std::string gainText(double gain) {
  std::string digits = std::to_string(std::lround(gain * 1e5));
  while (digits.size() < 2) digits.insert(0, "0");
  return digits.insert(digits.size() - 2, ".");
}

TEST_F(AutoTune, RunsToCompletionIgnoringInputAndShowsTheGains) {
  pressAuto();
  ASSERT_TRUE(shows(40, 56, FONT_6X8, "WAIT"));
  EXPECT_EQ(getCurrentMode(), mode_set);
  const pid_values_t before = currentPID;

  // Turns, clicks and turns while pressed change nothing while the run lasts.
  runMs(20000);
  pressTurn(+1);
  pressTurn(-1);
  turn(3);
  click();
  longClick();
  EXPECT_TRUE(onPidEditor());
  EXPECT_TRUE(shows(40, 56, FONT_6X8, "WAIT"));
  EXPECT_EQ(currentPID.Kp, before.Kp);

  ASSERT_TRUE(waitForPanel([&] { return showsAuto(); }, kTuningTimeoutMs));
  EXPECT_FALSE(autoTuneWasAborted());
  EXPECT_EQ(getCurrentMode(), mode_standby) << "the mode from before AUTO is back";
  EXPECT_EQ(currentPID.Kp, autoTuneGetKp());
  EXPECT_EQ(currentPID.Ki, autoTuneGetKi());
  EXPECT_EQ(currentPID.Kd, autoTuneGetKd());
  EXPECT_EQ(currentPID.maxI, autoTuneGetMaxI());
  EXPECT_EQ(currentPID.minI, autoTuneGetMinI());
  EXPECT_GT(currentPID.Kp, 0);
  EXPECT_EQ(heaterGuardFault(), heater_fault_none) << "the relay's swings answer the heater";
  runMs(300);
  EXPECT_NEAR(proportionalGainInForce(), currentPID.Kp, 1e-9) << "the controller runs them";
  EXPECT_TRUE(shows(55, 17, FONT_6X8, gainText(currentPID.Kp)));
  EXPECT_TRUE(shows(55, 29, FONT_6X8, gainText(currentPID.Ki)));
  std::printf("tuned Kp %.7f Ki %.7f Kd %.7f after %.0f s\n", currentPID.Kp, currentPID.Ki,
              currentPID.Kd, station.nowMs() / 1000);
}

TEST_F(AutoTune, PullingTheTipAbortsTheRunAndKeepsTheGains) {
  pressAuto();
  const pid_values_t before = currentPID;
  runMs(15000);
  station.world().removeTip();

  ASSERT_TRUE(waitForPanel([&] { return showsAuto(); }, 10000));
  EXPECT_TRUE(autoTuneWasAborted());
  EXPECT_EQ(getCurrentMode(), mode_standby);
  EXPECT_EQ(currentPID.Kp, before.Kp);
  EXPECT_EQ(currentPID.Ki, before.Ki);
  EXPECT_EQ(currentPID.Kd, before.Kd);
  runMs(1000);
  EXPECT_EQ(station.sample().heaterDuty, 0.0) << "the heater is off";

  pressTurn(+1);  // the editor can be left again
  EXPECT_FALSE(onPidEditor());
}

}  // namespace
}  // namespace tipctl::screens_test
