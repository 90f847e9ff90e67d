// PID controller: the worked steps, the limits, a zero time step and the hand-over to the tuner.
#include <gtest/gtest.h>

#include <cmath>

#include "autoTune_PID.h"
#include "fake_seam.h"
#include "pid.h"
#include "settings.h"
#include "tempsensors.h"

namespace {

// Factory tuning of the default tip: Kp 0.0003, Ki 0.0025, Kd 0, output 0..1, integral -50..200.
void setupFactoryTuning(double kd = 0) { setupPID(1.0, 0.0, 0.0003, kd, 0.0025, -50, 200); }

TEST(Pid, FirstStepAfterSetupMatchesTheWorkedExample) {
  setupFactoryTuning();
  fake::setTick(50);  // lastTime is 0: dt 0.05 s
  EXPECT_NEAR(calculatePID(1400, 1000), 0.17, 1e-12);
  EXPECT_NEAR(getPID_P(), 12, 1e-9);
  EXPECT_NEAR(getPID_I(), 5, 1e-9);
  EXPECT_NEAR(getOutput(), 17, 1e-9);
  EXPECT_EQ(getError(), 400);
}

// The tick at power-up may lie just before its wrap: the first step's time still runs from the
// setup, not from tick 0 (which would fill the integral at once).
TEST(Pid, FirstStepTimesFromTheSetupWhereverTheTickStarts) {
  fake::setTick(0xFFFFFFFFu - 100);
  setupFactoryTuning();
  fake::advance(50);
  EXPECT_NEAR(calculatePID(1400, 1000), 0.17, 1e-12);
  EXPECT_NEAR(getPID_I(), 5, 1e-9);
}

TEST(Pid, DerivativeActsOnTheWholeErrorAfterAReset) {
  setupFactoryTuning(0.00007);
  fake::setTick(50);
  calculatePID(1400, 1000);
  EXPECT_NEAR(getPID_D(), 56, 1e-9);
  // The same error again: no change, no derivative.
  fake::advance(50);
  calculatePID(1400, 1000);
  EXPECT_EQ(getPID_D(), 0);
}

// Steps 100 ms apart for `ms`; returns the last output.
double stepFor(uint32_t ms, double setpoint, double pv) {
  double output = 0;
  for (uint32_t t = 0; t < ms; t += 100) {
    fake::advance(100);
    output = calculatePID(setpoint, pv);
  }
  return output;
}

TEST(Pid, IntegralAccumulatorIsClampedBeforeTheGain) {
  // Output limits wide enough that neither error reaches one.
  setupPID(1.0, -1.0, 0.0003, 0, 0.0025, -50, 200);
  stepFor(10000, 1400, 1000);  // 10 s of +400: 4000 count-seconds, held at 200
  EXPECT_NEAR(getPID_I(), 0.0025 * 200 * 100, 1e-9);
  resetPID();
  stepFor(10000, 600, 1000);  // 10 s of -400: held at -50
  EXPECT_NEAR(getPID_I(), 0.0025 * -50 * 100, 1e-9);
}

// An error that holds the output at a limit (a heat-up at full power, a cool-down with the heater
// off) leaves the integral where it was; it accumulates again once the output is within its
// limits, so it arrives at the target small instead of wound up to its limit.
TEST(Pid, IntegralHoldsWhileTheErrorKeepsTheOutputAtALimit) {
  struct Case {
    const char* what;
    double setpoint, pv;
  };
  const Case cases[] = {
      {"above the maximum", 5000, 0},
      {"below the minimum", 0, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setupFactoryTuning();
    stepFor(10000, c.setpoint, c.pv);
    EXPECT_EQ(getPID_I(), 0);
    // 1 s of +100: the output at 0.03 + 0.25.
    EXPECT_NEAR(stepFor(1000, 1100, 1000), 0.28, 1e-12);
    EXPECT_NEAR(getPID_I(), 0.0025 * 100 * 100, 1e-9);
  }
}

// A step long after the previous one (the first after start-up, the first after a tuning run)
// integrates over 100 ms at most, and its derivative divides by no more.
TEST(Pid, AStepIntegratesOverAtMost100Ms) {
  struct Case {
    uint32_t sinceMs;
    double integral;  // count-seconds after +400 counts
  };
  const Case cases[] = {{99, 39.6}, {100, 40}, {101, 40}, {60000, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sinceMs);
    setupPID(1.0, 0.0, 0.0003, 0.00007, 0.0025, -50, 200);
    fake::advance(c.sinceMs);
    calculatePID(1400, 1000);
    EXPECT_NEAR(getPID_I(), 0.0025 * c.integral * 100, 1e-9);
    EXPECT_NEAR(getPID_D(), 0.00007 * 400 / (c.integral / 400) * 100, 1e-9);
  }
}

TEST(Pid, OutputIsLimitedWhileTheTermsAreNot) {
  setupFactoryTuning();
  fake::setTick(50);
  EXPECT_EQ(calculatePID(5000, 0), 1.0);
  EXPECT_NEAR(getPID_P(), 150, 1e-9);
  fake::advance(50);
  EXPECT_EQ(calculatePID(0, 4000), 0.0);
  EXPECT_LT(getPID_P(), 0);
}

TEST(Pid, TwoStepsWithinOneTickGiveAFiniteOutput) {
  // Kd 0 makes the literal 0/0 * 0 a NaN; Kd > 0 an infinity.
  for (double kd : {0.0, 0.00007}) {
    SCOPED_TRACE(kd);
    setupFactoryTuning(kd);
    fake::advance(50);
    calculatePID(1400, 1000);
    const double output = calculatePID(1500, 1000);  // same tick, changed error
    EXPECT_TRUE(std::isfinite(output));
    EXPECT_TRUE(std::isfinite(getPID_D()));
    EXPECT_GE(output, 0.0);
    EXPECT_LE(output, 1.0);
  }
}

class PidTuning : public testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    setCurrentTip(0);
    fake::fillAdcRing(0, 3719);
    for (int k = 0; k < 4; ++k) readColdJunctionSensorTemp_mC();
    setupFactoryTuning();
    fake::setTick(1000);
    calculatePID(1400, 1000);  // a normal step: output 0.17 would show as 17 %
  }
  // Steps 10 ms apart with these readings; returns the outputs.
  std::vector<double> steps(std::initializer_list<double> readings) {
    std::vector<double> outputs;
    for (double pv : readings) {
      fake::advance(10);
      outputs.push_back(calculatePID(1400, pv));
    }
    return outputs;
  }
};

TEST_F(PidTuning, RunReturnsTheRelayOutputAndLeavesTheControllerAlone) {
  const double shownBefore = getOutput();
  startAutoTune();
  EXPECT_EQ(isAutoTuneFinished(), 0);
  // Target: the tip's count at 300 C (2000 for this tip with the ambient at 25 C).
  const double target = human2adc(300);
  EXPECT_EQ(steps({target - 100, target + 50, target + 100, target - 20}),
            (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(isAutoTuneFinished(), 0);
  EXPECT_EQ(getOutput(), shownBefore);
}

TEST_F(PidTuning, RequestDuringARunStartsItAfresh) {
  const double target = human2adc(300);
  auto oscillate = [&](int count) {
    for (int k = 0; k < count; ++k) steps({target + 50, target - 50});
  };
  startAutoTune();
  oscillate(AUTOTUNE_CYCLES - 1);
  startAutoTune();
  oscillate(1);  // would have been the last one of the first run
  steps({target});
  EXPECT_EQ(isAutoTuneFinished(), 0);
  oscillate(AUTOTUNE_CYCLES - 1);
  steps({target});  // the controller takes the finished run back
  EXPECT_EQ(isAutoTuneFinished(), 1);
  EXPECT_EQ(autoTuneWasAborted(), 0);
}

TEST_F(PidTuning, AbortedRunHandsBackToTheControllerWithTheGainsUnchanged) {
  startAutoTune();
  steps({1000});
  EXPECT_EQ(steps({NO_IRON_ADC + 50}), std::vector<double>{0.0});  // tip removed: heater off
  EXPECT_EQ(isAutoTuneFinished(), 0) << "the controller takes the run back at its next step";
  fake::advance(50);
  const double output = calculatePID(1400, 1000);
  EXPECT_EQ(isAutoTuneFinished(), 1);
  EXPECT_EQ(autoTuneWasAborted(), 1);
  // The same tuning as before the run: Kp 0.0003 on an error of 400.
  EXPECT_NEAR(getPID_P(), 12, 1e-9);
  EXPECT_GE(output, 0.0);
}

}  // namespace
