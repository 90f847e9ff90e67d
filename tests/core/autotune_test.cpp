// Relay autotuner: one oscillation worked through, a whole run, the gain rules and the ends of a
// run that cannot complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "autoTune_PID.h"
#include "fake_seam.h"
#include "tempsensors.h"

namespace {

constexpr double kTarget = 1000;
constexpr uint32_t kStepMs = 10;

class AutoTune : public testing::Test {
 protected:
  void start(uint8_t mode = znModeBasicPID) {
    autoTuneSetOutputRange(0.0, 1.0);
    autoTuneSetZNMode(mode);
    autoTuneSetTargetInputValue(kTarget);
    autoTuneStartTuningLoop();
  }
  double step(double input, uint32_t ms = kStepMs) {
    fake::advance(ms);
    return autoTuneTunePID(input);
  }
  // One oscillation of swing 3h: up through the target (off), a peak, down through it (on);
  // three steps of `ms`.
  void oscillate(double h, uint32_t ms = kStepMs) {
    step(kTarget + h, ms);
    step(kTarget + 2 * h, ms);
    step(kTarget - h, ms);
  }
  // The worked example: inputs 900, 1050, 1100, 980, 10 ms apart.
  void exampleOscillation() {
    EXPECT_EQ(step(900), 1.0);
    EXPECT_EQ(step(1050), 0.0);
    EXPECT_EQ(step(1100), 0.0);
    EXPECT_EQ(step(980), 1.0);
  }
};

const double kKuExample = 1.0 / (200 * std::numbers::pi);  // swing 1100 - 900
constexpr double kTuExampleS = 0.040;                      // 20 ms on, 20 ms off

TEST_F(AutoTune, FirstOscillationGivesTheWorkedGains) {
  start();
  EXPECT_EQ(autoTuneisFinished(), 0);
  exampleOscillation();
  const double kp = 0.6 * kKuExample;
  EXPECT_NEAR(autoTuneGetKp(), kp, 1e-15);
  // Per second, as the PID integrates: the integral time is half the period.
  EXPECT_NEAR(autoTuneGetKi(), kp / (0.5 * kTuExampleS), 1e-12);
  EXPECT_EQ(autoTuneGetKd(), 0) << "no derivative";
  EXPECT_EQ(autoTuneisFinished(), 0);
}

TEST_F(AutoTune, GainRulesByMode) {
  struct Case {
    uint8_t mode;
    double kpFactor;
    double integralPeriods;  // integral time in oscillation periods
  };
  const Case cases[] = {
      {znModeBasicPID, 0.6, 0.5},
      {znModeLessOvershoot, 0.33, 0.5},
      {znModeNoOvershoot, 0.2, 0.5},
      {znModeLongIntegralPI, 0.45, 2.2},
      {7, 0.6, 0.5},  // no constants of its own: the basic rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.mode});
    start(c.mode);
    exampleOscillation();
    const double kp = c.kpFactor * kKuExample;
    EXPECT_NEAR(autoTuneGetKp(), kp, 1e-15);
    EXPECT_NEAR(autoTuneGetKi(), kp / (c.integralPeriods * kTuExampleS), 1e-12);
    EXPECT_EQ(autoTuneGetKd(), 0);
  }
}

TEST_F(AutoTune, RunCompletesAfterAHundredOscillationsAveragingFromTheThird) {
  start();
  // The first two oscillations swing far wider; they must not enter the result.
  oscillate(100);
  oscillate(100);
  for (int k = 2; k < AUTOTUNE_CYCLES - 1; ++k) oscillate(10);
  EXPECT_EQ(autoTuneisFinished(), 0);
  step(kTarget + 10);
  step(kTarget + 20);
  EXPECT_EQ(step(kTarget - 10), 0.0) << "the last switch on already returns the heater off";
  EXPECT_EQ(autoTuneisFinished(), 1);
  EXPECT_EQ(autoTuneWasAborted(), 0);

  const double kp = 0.6 / (30 * std::numbers::pi);  // swing 3 x 10
  EXPECT_NEAR(autoTuneGetKp(), kp, 1e-12);
  EXPECT_NEAR(autoTuneGetKi(), kp / (0.5 * 0.030), 1e-12);  // period 30 ms
  EXPECT_EQ(autoTuneGetKd(), 0);
}

// The tuned integral gain comes with integral limits that let the integral term reach the output
// range (within the rounding of a whole count-second), and go a quarter of that below zero.
TEST_F(AutoTune, CompletedRunGivesIntegralLimitsThatFitTheIntegralGain) {
  struct Case {
    double swing;  // h of oscillate
    uint32_t ms;   // per step
    int16_t maxI;
  };
  const Case cases[] = {
      {10, 10, 2},               // Ki 0.42 per count-second: 2 count-seconds give 85 %
      {1000, 10, 236},           // Ki 0.0042
      {1000, 1000, 23562},       // Ki 0.000042
      {1000, 60000, INT16_MAX},  // the limit saturates instead of wrapping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.swing);
    start();
    for (int k = 0; k < AUTOTUNE_CYCLES; ++k) oscillate(c.swing, c.ms);
    ASSERT_EQ(autoTuneisFinished(), 1);
    EXPECT_EQ(autoTuneGetMaxI(), c.maxI);
    if (c.maxI < INT16_MAX) {
      EXPECT_NEAR(autoTuneGetKi() * autoTuneGetMaxI(), 1.0, autoTuneGetKi() / 2);
    }
    EXPECT_EQ(autoTuneGetMinI(), -std::max(1L, std::lround(c.maxI / 4.0)));

    pid_values_t stored = {1.0, 0.0, 9, 9, 9, 9, 9};
    autoTuneStoreResult(&stored);
    EXPECT_EQ(stored.max, 1.0) << "the output limits stay";
    EXPECT_EQ(stored.min, 0.0);
    EXPECT_EQ(stored.Kp, autoTuneGetKp());
    EXPECT_EQ(stored.Ki, autoTuneGetKi());
    EXPECT_EQ(stored.Kd, autoTuneGetKd());
    EXPECT_EQ(stored.maxI, autoTuneGetMaxI());
    EXPECT_EQ(stored.minI, autoTuneGetMinI());
  }
}

TEST_F(AutoTune, OscillationWithinOneTickKeepsThePreviousGains) {
  start();
  exampleOscillation();
  const double kp = autoTuneGetKp(), ki = autoTuneGetKi(), kd = autoTuneGetKd();
  step(1100, 0);  // off and on again in the millisecond of the previous switch-on
  step(950, 0);
  EXPECT_EQ(autoTuneGetKp(), kp);
  EXPECT_EQ(autoTuneGetKi(), ki);
  EXPECT_EQ(autoTuneGetKd(), kd);
}

TEST_F(AutoTune, RunThatCannotCompleteIsAbortedWithTheHeaterOffAndTheGainsUnchanged) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, uint32_t>> steps;  // input, ms since the previous step
  };
  const Case cases[] = {
      {"heating phase over 2 min", {{900, 60000}, {950, 60000}, {990, 1}}},
      {"cooling phase over 2 min", {{1050, 10}, {1040, 60000}, {1030, 60000}, {1020, 1}}},
      {"no iron", {{900, 10}, {NO_IRON_ADC + 1.0, 10}}},
  };
  start();
  for (int k = 0; k < AUTOTUNE_CYCLES; ++k) oscillate(10);
  ASSERT_EQ(autoTuneisFinished(), 1);
  const double kp = autoTuneGetKp(), ki = autoTuneGetKi(), kd = autoTuneGetKd();
  const int16_t maxI = autoTuneGetMaxI(), minI = autoTuneGetMinI();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    oscillate(50);  // overwrites the last oscillation's gains
    double output = 1.0;
    for (size_t s = 0; s < c.steps.size(); ++s) {
      EXPECT_EQ(autoTuneisFinished(), 0);
      output = step(c.steps[s].first, c.steps[s].second);
    }
    EXPECT_EQ(output, 0.0);
    EXPECT_EQ(autoTuneisFinished(), 1);
    EXPECT_EQ(autoTuneWasAborted(), 1);
    EXPECT_EQ(autoTuneGetKp(), kp);
    EXPECT_EQ(autoTuneGetKi(), ki);
    EXPECT_EQ(autoTuneGetKd(), kd);
    EXPECT_EQ(autoTuneGetMaxI(), maxI);
    EXPECT_EQ(autoTuneGetMinI(), minI);
    EXPECT_EQ(step(900), 0.0) << "stays off";
  }
}

TEST_F(AutoTune, PhasesUpToTwoMinutesAreNotAborted) {
  start();
  step(900, 60000);
  step(950, 60000);  // exactly 2 min on
  EXPECT_EQ(step(1050, 0), 0.0);
  EXPECT_EQ(autoTuneWasAborted(), 0);
  EXPECT_EQ(autoTuneisFinished(), 0);
}

}  // namespace
