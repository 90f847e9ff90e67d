// The guards where record values are used, behind start-up's repair of a stored record: a record
// changed in RAM after start-up (as a debugger or a fault could) must keep the control core
// inside the record's arrays and never drive the heater beyond its period or from a non-finite
// number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "adc_global.h"
#include "fake_seam.h"
#include "iron.h"
#include "pid.h"
#include "settings.h"
#include "tempsensors.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Restores the factory record as start-up does, changes it by `spoil` past the repair, then
// starts the control core over it in set mode.
void bootOver(const std::function<void(systemSettings_t&)>& spoil) {
  fake::fillAdcRing(0, 3719);
  restoreSettings();
  spoil(systemSettings);
  applyBoostSettings();
  applySleepSettings();
  setCurrentTip(systemSettings.currentTip);
  setupPIDFromStruct();
  ironInit(&fakePwmTimer);
  setCurrentMode(mode_set);
}

// Starts the control core over the spoiled record and runs measurements over the whole reading
// range.
void bootAndRegulate(const std::function<void(systemSettings_t&)>& spoil) {
  bootOver(spoil);

  for (uint16_t reading = 0; reading <= 4095; reading += 15) {
    iron_temp_adc_avg = reading;
    readTipTemperatureCompensated(1);
    fake::advance(25);
    handleIron(1);
    ASSERT_LE(fake::pwmCompare(), IRON_PWM_PERIOD) << "reading " << reading;
    if (!std::isfinite(getOutput())) {
      ASSERT_EQ(fake::pwmCompare(), 0u) << "reading " << reading;
      ASSERT_EQ(getCurrentPower(), 0) << "reading " << reading;
    }
  }
}

TEST(HostileRecord, TipCountsAndIndicesOutsideTheSlots) {
  // Pairs of tip count and current index: no tips at all, both values too large, and a believable
  // count with an index far beyond it.
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {11, 10}, {255, 200}, {4, 255}};
  for (auto [count, index] : cases) {
    SCOPED_TRACE(int{index});
    bootAndRegulate([&](systemSettings_t& s) {
      s.currentNumberOfTips = count;
      s.currentTip = index;
    });
    // Which slot is chosen is left open; the pointer just has to stay between the first and the
    // last element of the array.
    EXPECT_GE(getCurrentTip(), &systemSettings.ironTips[0]);
    EXPECT_LE(getCurrentTip(), &systemSettings.ironTips[MAX_TIPS - 1]);
  }
}

TEST(HostileRecord, NonFiniteGainsAndLimitsNeverReachTheHeater) {
  struct Case {
    const char* what;
    pid_values_t pid;
  };
  // Each row starts with the two output limits, then the three gains, then the integral limits. An
  // infinite gain is also paired with an infinite limit, because clamping to such a limit would
  // let an infinite output through. The last row is finite throughout but has its upper integral
  // limit below the lower one.
  const Case cases[] = {
      {"NaN Kp", {1.0, 0.0, kNaN, 0.0025, 0, 200, -50}},
      {"infinite Ki", {1.0, 0.0, 0.0003, kInf, 0, 200, -50}},
      {"infinite Kd", {1.0, 0.0, 0.0003, 0.0025, kInf, 200, -50}},
      {"NaN limits", {kNaN, kNaN, 0.0003, 0.0025, 0, 200, -50}},
      {"infinite limits", {kInf, -kInf, 1.0, 0, 0, 200, -50}},
      {"infinite gain and limit", {kInf, 0.0, kInf, 0, 0, 200, -50}},
      {"crossed integral limits", {1.0, 0.0, 0.0003, 0.0025, 0, -50, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bootAndRegulate([&](systemSettings_t& s) { s.ironTips[s.currentTip].PID = c.pid; });
  }
}

TEST(HostileRecord, CalibrationOutOfOrder) {
  struct Case {
    uint16_t c200, c300, c400;
  };
  // Covers falling, all-zero and equal points, where the span between neighbours is negative or
  // zero, and values beyond the 4095 that the sweep reaches.
  const Case cases[] = {{3000, 2000, 1300}, {0, 0, 0}, {2000, 2000, 2000}, {65535, 0, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c200);
    bootAndRegulate([&](systemSettings_t& s) {
      tipData& tip = s.ironTips[s.currentTip];
      tip.calADC_At_200 = c.c200;
      tip.calADC_At_300 = c.c300;
      tip.calADC_At_400 = c.c400;
    });
    // The results are dropped, as no particular value is expected; the calls only have to return
    // for temperatures below, at, between and above the calibration points.
    for (uint16_t t : {uint16_t{0}, uint16_t{200}, uint16_t{320}, uint16_t{480}}) human2adc(t);
  }
}

// (Without the reading sweep, whose readings above the hottest target latch the heater guard and
// with it the mode.)
TEST(HostileRecord, LongestTimesDoNotOverflow) {
  bootOver([](systemSettings_t& s) {
    s.sleep = {65535, 65535, 65535};
    s.boost = {65535, 65535};
  });
  fake::advance(65535u * 60000u);
  handleIron(0);
  EXPECT_EQ(getCurrentMode(), mode_sleep);
}

}  // namespace
