// Iron controller: heater drive, mode timeouts, the deferred save, the reached event, debug mode,
// the PID reset on every new target.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "adc_global.h"
#include "buzzer.h"
#include "fake_seam.h"
#include "heater_gate.h"
#include "iron.h"
#include "main.h"
#include "pid.h"
#include "settings.h"
#include "tempsensors.h"

namespace {

// Drives the iron controller through its public calls and checks what reaches the fake board:
// heater PWM, buzzer writes and flash erases. Typically a test enters a mode, sets a raw reading,
// moves the tick and calls handleIron, where timeouts, the PID step and the deferred save take
// effect. Time stands still between those calls, so limits can be checked to the millisecond.
// Controller, settings and board are shared globals, which the fixture sets up again before each
// test.
constexpr uint16_t kAmbient = 25;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Makes every PID step return exactly `output` (both limits at it, no gains).
void forceOutput(double output) { setupPID(output, output, 0, 0, 0, 0, 0); }

class Iron : public testing::Test {
 protected:
  void SetUp() override {
    fake::setTick(1000);
    fake::fillAdcRing(0, 3719);
    // The ring must be filled first, since the cold junction is read from it; 3719 counts give the
    // kAmbient of 25 C that the reached-event test adds to its target.
    for (int k = 0; k < 4; ++k) readColdJunctionSensorTemp_mC();
    restoreSettings();  // factory defaults, set temperature 320
    setCurrentTip(0);
    applyBoostSettings();
    applySleepSettings();
    ironInit(&fakePwmTimer);
    // A steady output well below the limit: the fake reading never answers the heater, and hard
    // drive would trip the heater guard.
    setupPID(1.0, 0.3, 0, 0, 0, 0, 0);
    // Taken last, because restoring the settings may itself erase the page and the fake's counter
    // runs on from test to test.
    savesBefore = fake::flashErases();
  }
  int saves() const { return fake::flashErases() - savesBefore; }
  // The buzzer state one pass after a sound started: 0 silent, 1 short beep, 2 long beep.
  int soundJustStarted(size_t writesBefore) {
    const auto& writes = fake::buzzerWrites();
    if (writes.size() == writesBefore || !writes.back().high) return 0;
    const uint32_t now = fake::tick();
    fake::setTick(now + SHORT_BEEP + 1);
    handle_buzzer();
    const bool stillHigh = fake::pin(BUZZER_GPIO_Port, BUZZER_Pin);
    // Runs the sound out so that the next case starts silent; the tick is then put back, so
    // listening costs the mode timers nothing.
    fake::setTick(now + LONG_BEEP + 1);
    handle_buzzer();
    fake::setTick(now);
    return stillHigh ? 2 : 1;
  }
  int savesBefore = 0;
};

TEST_F(Iron, DriveFollowsThePidOutputWithinThePwmPeriod) {
  struct Case {
    const char* what;
    double max, min, kp;
    uint8_t power;
    uint32_t compare;
  };
  // The first two compares fix the line: 1284 - 554 = 730 for 0.5 of output, so 1460 for 1.0,
  // which reaches zero near 0.12 and leaves that case without drive. An output of 5.0 would be 500
  // percent, so the power read-out stops at 255, the top of its 8 bits, and the compare at 1500.
  const Case cases[] = {
      {"full", 1.0, 1.0, 0, 100, 1284},
      {"half", 0.5, 0.5, 0, 50, 554},
      {"below the drive offset", 0.12, 0.12, 0, 12, 0},
      {"off", 0, 0, 0, 0, 0},
      {"above the period", 5.0, 5.0, 0, 255, 1500},
      {"negative", -0.5, -0.5, 0, 0, 0},
      {"not a number", 1.0, 0.0, kNaN, 0, 0},
      {"infinite", kInf, 0.0, kInf, 0, 0},
  };
  setCurrentMode(mode_set);
  ASSERT_TRUE(fake::pwmRunning());
  iron_temp_adc_avg = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setupPID(c.max, c.min, c.kp, 0, 0, 0, 0);
    fake::advance(10);
    handleIron(1);
    EXPECT_EQ(getCurrentPower(), c.power);
    EXPECT_EQ(fake::pwmCompare(), c.compare);
  }
}

TEST_F(Iron, HeaterOffShowsNoPowerButStillWritesTheCompare) {
  forceOutput(1.0);
  setCurrentMode(mode_standby);
  handleIron(1);
  EXPECT_FALSE(getIronOn());
  EXPECT_FALSE(fake::pwmRunning());
  EXPECT_EQ(getCurrentPower(), 0);
  // The compare matches the full-drive case although the channel is stopped, so the compare alone
  // does not tell whether the heater runs.
  EXPECT_EQ(fake::pwmCompare(), 1284u);
}

TEST_F(Iron, ModesFollowActivityAndTimeouts) {
  enum Sound { SILENT, SHORT, LONG };
  struct Case {
    const char* what;
    uint16_t sleepS, standbyMin;
    iron_mode_t from;
    uint8_t activity;
    uint32_t afterMs;
    iron_mode_t to;
    int sound;
  };
  // Times must be exceeded, not just reached: with 60 s, 60000 ms stays in set mode and 60001 ms
  // goes to sleep. The longest standby, 65535 min, is 3,932,100,000 ms, which fits in 32 unsigned
  // bits but not in signed ones, so a signed calculation could time out at once.
  const Case cases[] = {
      {"sleep time 0", 0, 5, mode_set, 0, 1, mode_sleep, SHORT},
      {"before the sleep time", 60, 5, mode_set, 0, 60000, mode_set, SILENT},
      {"after the sleep time", 60, 5, mode_set, 0, 60001, mode_sleep, SHORT},
      {"activity holds set mode", 60, 5, mode_set, 1, 600000, mode_set, SILENT},
      {"standby shorter than sleep", 600, 1, mode_set, 0, 60001, mode_standby, LONG},
      {"standby longer than sleep", 60, 5, mode_sleep, 0, 300001, mode_sleep, SILENT},
      {"longest times", 65535, 65535, mode_set, 0, 1000, mode_set, SILENT},
      {"waking", 60, 5, mode_sleep, 1, 10, mode_set, SHORT},
      {"boost running", 60, 5, mode_boost, 1, 60000, mode_boost, SILENT},
      {"boost over", 60, 5, mode_boost, 0, 60001, mode_set, SILENT},
      {"standby stays", 0, 0, mode_standby, 1, 600000, mode_standby, SILENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    currentSleepSettings.sleepTime = c.sleepS;
    currentSleepSettings.standbyTime = c.standbyMin;
    setCurrentMode(c.from);
    const size_t writes = fake::buzzerWrites().size();
    fake::advance(c.afterMs);
    handleIron(c.activity);
    EXPECT_EQ(getCurrentMode(), c.to);
    EXPECT_EQ(soundJustStarted(writes), c.sound);
  }
}

TEST_F(Iron, SetModeTimerRestartsWithActivity) {
  currentSleepSettings.sleepTime = 60;
  setCurrentMode(mode_set);
  fake::advance(50000);
  handleIron(1);
  fake::advance(50000);
  // This is 100 s after entering set mode but only 50 s after the last activity, so the iron stays
  // awake; 10001 ms more make 60001 ms and pass the limit.
  handleIron(0);
  EXPECT_EQ(getCurrentMode(), mode_set);
  fake::advance(10001);
  handleIron(0);
  EXPECT_EQ(getCurrentMode(), mode_sleep);
}

TEST_F(Iron, SetTemperatureInBoostAppliesAtOnceAndAfterwards) {
  currentBoostSettings = {400, 60};
  setCurrentMode(mode_boost);
  EXPECT_EQ(getSetTemperature(), 400);
  setSetTemperature(330);
  EXPECT_EQ(getSetTemperature(), 330);
  EXPECT_EQ(getCurrentMode(), mode_boost);
  fake::advance(1000);
  handleIron(1);
  EXPECT_EQ(getSetTemperature(), 330);
}

TEST_F(Iron, HeaterFollowsTheActiveTarget) {
  // A sleep temperature of 0 means no heating, so entering sleep has to stop the PWM and waking
  // has to start it again.
  currentSleepSettings.sleepTemperature = 0;
  setCurrentMode(mode_set);
  EXPECT_TRUE(fake::pwmRunning());
  setCurrentMode(mode_sleep);
  EXPECT_FALSE(fake::pwmRunning());
  EXPECT_FALSE(getIronOn());
  fake::advance(10);
  handleIron(1);
  EXPECT_EQ(getCurrentMode(), mode_set);
  EXPECT_TRUE(fake::pwmRunning());
  setCurrentMode(mode_standby);
  EXPECT_FALSE(fake::pwmRunning());
  setCurrentMode(mode_standby);
  EXPECT_FALSE(fake::pwmRunning());
}

// While the sampling sequence holds the heater off, switching on only takes note: the PWM starts
// when the measurement ends.
TEST_F(Iron, SwitchOnLeavesTheSamplingSequencesHeaterOffWindowAlone) {
  for (bool measuring : {false, true}) {
    setCurrentMode(mode_standby);
    if (measuring) heaterGateHoldForMeasurement();
    setCurrentMode(mode_set);
    EXPECT_TRUE(getIronOn()) << measuring;
    EXPECT_EQ(fake::pwmRunning(), !measuring) << measuring;
    EXPECT_EQ(fake::irqMaskDepth(), 0) << "interrupts unmasked again";
    heaterGateReleaseAfterMeasurement();
    EXPECT_TRUE(fake::pwmRunning()) << measuring;
  }
}

TEST_F(Iron, ChangedSetTemperatureIsSavedOnce5sAfterTheLastChange) {
  setCurrentMode(mode_set);
  setSetTemperature(330);
  fake::advance(3000);
  setSetTemperature(340);
  // The second change restarts the wait: this is 8 s after the first change but exactly 5 s after
  // the last.
  fake::advance(5000);
  handleIron(1);
  EXPECT_EQ(saves(), 0) << "exactly 5 s is not yet more than 5 s";
  fake::advance(1);
  handleIron(1);
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(systemSettings.setTemperature, 340);
  // 340 is 0x154 and the record is stored low byte first, so the byte at the field's offset is
  // 0x54.
  EXPECT_EQ(fake::flashPage()[offsetof(systemSettings_t, setTemperature)], 340 & 0xFF);
  fake::advance(10000);
  handleIron(1);
  EXPECT_EQ(saves(), 1);
}

TEST_F(Iron, ChangeBackBeforeTheSaveSavesNothing) {
  setCurrentMode(mode_set);
  setSetTemperature(330);
  fake::advance(2000);
  setSetTemperature(320);
  // Six seconds after the last change the wait is over, so the missing save comes from the value
  // being 320 again, not from the delay.
  fake::advance(6000);
  handleIron(1);
  EXPECT_EQ(saves(), 0);
}

// Every new target starts the PID afresh: no previous error, no integral carried over. Seen
// through the controller: the error read-out drops to 0 at once, and the next step's integral
// holds that one step alone.
TEST_F(Iron, EveryNewTargetResetsThePid) {
  struct Case {
    const char* what;
    std::function<void()> newTarget;
    uint8_t activity;  // keeps the mode the case entered
  };
  const Case cases[] = {
      {"set temperature", [] { setSetTemperature(330); }, 1},
      {"the same set temperature again", [] { setSetTemperature(320); }, 1},
      {"set mode again", [] { setCurrentMode(mode_set); }, 1},
      {"boost", [] { setCurrentMode(mode_boost); }, 1},
      {"sleep", [] { setCurrentMode(mode_sleep); }, 0},
      {"standby", [] { setCurrentMode(mode_standby); }, 1},
  };
  constexpr double kKi = 0.001;
  constexpr uint32_t kStepMs = 100;
  iron_temp_adc_avg = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setCurrentMode(mode_set);
    setupPID(1000, -1000, 0, 0, kKi, -30000, 30000);  // the output is the integral term alone
    for (int k = 0; k < 3; ++k) {
      fake::advance(kStepMs);
      handleIron(1);
    }
    // With an error of 0 the reset checks below would pass without proving anything.
    ASSERT_NE(getError(), 0);
    c.newTarget();
    EXPECT_EQ(getError(), 0) << "previous error kept";
    fake::advance(kStepMs);
    handleIron(c.activity);
    const double error = getError();
    // At an error of 900 one step adds 0.001 * 0.1 * 900 * 100 = 9; with the same target, an
    // integral kept from the three steps before would make it about four times that.
    EXPECT_NEAR(getPID_I(), kKi * (kStepMs / 1000.0) * error * 100.0, 1e-9) << "integral kept";
  }
}

std::vector<std::pair<int, uint16_t>> reachedCalls;
void firstListener(uint16_t t) { reachedCalls.push_back({1, t}); }
void secondListener(uint16_t t) { reachedCalls.push_back({2, t}); }

TEST_F(Iron, ReachedEventFiresOncePerTargetInRegistrationOrder) {
  addSetTemperatureReachedCallback(firstListener);
  // A null callback must neither be called nor keep the one after it from being registered.
  addSetTemperatureReachedCallback(nullptr);
  addSetTemperatureReachedCallback(secondListener);
  setCurrentMode(mode_set);
  setSetTemperature(kAmbient + 300);
  auto measure = [](uint16_t adc) {
    iron_temp_adc_avg = adc;
    readTipTemperatureCompensated(1);
    fake::advance(10);
    handleIron(1);
  };
  measure(1999);  // one degree short
  EXPECT_TRUE(reachedCalls.empty());
  measure(2000);
  measure(2000);
  using Calls = std::vector<std::pair<int, uint16_t>>;
  EXPECT_EQ(reachedCalls, (Calls{{1, kAmbient + 300}, {2, kAmbient + 300}}));
  setCurrentMode(mode_set);  // re-arms even without a change of mode
  measure(2000);
  // Two listeners and two arrivals make four: the repeated 2000 added nothing, while entering the
  // mode again armed the event once more.
  EXPECT_EQ(reachedCalls.size(), 4u);
}

TEST_F(Iron, DebugModeRegulatesToTheRawSetPoint) {
  setCurrentMode(mode_set);  // 320 C
  iron_temp_adc_avg = 1000;
  setDebugSetPoint(1234);
  setDebugMode(1);
  fake::advance(10);
  handleIron(1);
  // 1234 - 1000: in debug mode the set point is taken as raw counts, without the tip calibration.
  EXPECT_EQ(getError(), 234);
  setDebugMode(0);
  fake::advance(10);
  handleIron(1);
  EXPECT_EQ(getError(), human2adc(320) - 1000.0);
}

}  // namespace
