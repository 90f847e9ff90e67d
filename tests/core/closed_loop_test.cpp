// The control core regulating the virtual tip: heat-up and the reached event, the inactivity
// timeouts, the end of boost, and an autotune run. Loose physical sanity only; the figures come
// from the control report program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "autoTune_PID.h"
#include "heater_guard.h"
#include "iron.h"
#include "pid.h"
#include "settings.h"
#include "station/station.h"
#include "tempsensors.h"
#include "world/tip_curve.h"

namespace {

using tipctl::sim::Station;
using tipctl::sim::StationConfig;

constexpr uint16_t kTargetC = 320;
constexpr double kMaxPlausibleC = 450;

int reachedEvents = 0;
uint16_t reachedAt = 0;
void countReached(uint16_t t) {
  ++reachedEvents;
  reachedAt = t;
}

class ClosedLoop : public testing::Test {
 protected:
  ClosedLoop() : station(StationConfig::forProfile(TIPCTL_FACTORY_PROFILE)) {}

  void SetUp() override {
    station.boot();
    ASSERT_EQ(getCurrentMode(), mode_standby) << "wake input high at start-up";
    station.traceMeasurements(
        [this](const tipctl::sim::TraceSample& s) { hottestC = std::max(hottestC, s.tipBodyC); });
  }
  void regulateTo(uint16_t celsius) {
    setSetTemperature(celsius);
    setCurrentMode(mode_set);
  }
  bool runUntilMode(iron_mode_t mode, double timeoutMs) {
    return station.runUntil([mode] { return getCurrentMode() == mode; }, timeoutMs);
  }
  // A completed AUTO at 300 C with its result loaded, then a cold tip for the next heat-up:
  // pulled and put back as a person would (an instant drop from the hot reading to the cold one
  // is what the heater guard takes for a broken sensor).
  void tuneAndCoolDown() {
    regulateTo(300);
    startAutoTune();
    ASSERT_TRUE(station.runUntil([] { return isAutoTuneFinished() == 1; }, 30 * 60000.0));
    ASSERT_EQ(autoTuneWasAborted(), 0);
    autoTuneStoreResult(&currentPID);
    setupPIDFromStruct();
    setCurrentMode(mode_standby);
    const tipctl::world::SimTip tip = *station.world().tip();
    station.world().removeTip();
    station.runForMs(500);
    station.world().insertTip(tip, station.world().ambientC());
    station.runForMs(3000);
  }
  size_t buzzerRises() {
    const auto& events = station.world().buzzerEvents();
    return static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [](const auto& e) { return e.level; }));
  }

  Station station;
  double hottestC = 0;
};

TEST_F(ClosedLoop, HeatsToTheSetTemperatureAndSettles) {
  regulateTo(kTargetC);
  ASSERT_TRUE(
      station.runUntil([] { return readTipTemperatureCompensated(0) >= kTargetC - 5; }, 120000))
      << "it heats";
  station.runForMs(30000);
  uint16_t low = UINT16_MAX, high = 0;
  station.traceMeasurements([&](const tipctl::sim::TraceSample& s) {
    hottestC = std::max(hottestC, s.tipBodyC);
    low = std::min(low, readTipTemperatureCompensated(0));
    high = std::max(high, readTipTemperatureCompensated(0));
  });
  station.runForMs(30000);
  EXPECT_GE(low, kTargetC - 10) << "it settles";
  EXPECT_LE(high, kTargetC + 10);
  EXPECT_LT(hottestC, kMaxPlausibleC);
}

// The low targets too (the sleep temperatures among them) are held where they are set.
TEST_F(ClosedLoop, LowTargetsAreReachedAsSet) {
  for (uint16_t target : {uint16_t{temp_minC}, uint16_t{150}}) {
    regulateTo(target);
    station.runForMs(60000);
    uint16_t low = UINT16_MAX, high = 0;
    station.traceMeasurements([&](const tipctl::sim::TraceSample&) {
      low = std::min(low, readTipTemperatureCompensated(0));
      high = std::max(high, readTipTemperatureCompensated(0));
    });
    station.runForMs(10000);
    station.traceMeasurements({});
    EXPECT_GE(low, target - 2) << target;
    EXPECT_LE(high, target + 2) << target;
  }
}

TEST_F(ClosedLoop, ReachingTheTargetFiresTheEventOnceAndBeeps) {
  addSetTemperatureReachedCallback(countReached);
  regulateTo(kTargetC);
  const size_t risesBefore = buzzerRises();
  ASSERT_TRUE(station.runUntil([] { return reachedEvents > 0; }, 120000));
  EXPECT_EQ(reachedAt, kTargetC);
  EXPECT_EQ(readTipTemperatureCompensated(0), kTargetC);
  station.runForMs(60000);
  EXPECT_EQ(reachedEvents, 1) << "once per target";
  EXPECT_EQ(buzzerRises(), risesBefore + 1) << "one short beep";
  EXPECT_LT(hottestC, kMaxPlausibleC);
}

TEST_F(ClosedLoop, IronInTheStandSleepsAfterTheSleepTime) {
  currentSleepSettings.sleepTime = 10;
  currentSleepSettings.standbyTime = 1;
  regulateTo(kTargetC);
  station.runForMs(1000);
  station.setInHand(false);
  // No activity after 0.5 s low, then the sleep time.
  station.runForMs(10000);
  EXPECT_EQ(getCurrentMode(), mode_set);
  ASSERT_TRUE(runUntilMode(mode_sleep, 1500));
  EXPECT_EQ(getSetTemperature(), currentSleepSettings.sleepTemperature);
  station.runForMs(61000);
  EXPECT_EQ(getCurrentMode(), mode_sleep) << "standby does not follow sleep";
  station.setInHand(true);
  EXPECT_TRUE(runUntilMode(mode_set, 100));
}

TEST_F(ClosedLoop, StandbyComesFirstWhenShorterThanSleep) {
  currentSleepSettings.sleepTime = 600;
  currentSleepSettings.standbyTime = 1;
  regulateTo(kTargetC);
  station.runForMs(1000);
  station.setInHand(false);
  station.runForMs(60000);
  EXPECT_EQ(getCurrentMode(), mode_set);
  ASSERT_TRUE(runUntilMode(mode_standby, 1500));
  EXPECT_FALSE(getIronOn());
  EXPECT_TRUE(station.world().buzzerLevel()) << "long beep sounding";
}

TEST_F(ClosedLoop, BoostEndsAfterItsTime) {
  currentBoostSettings = {380, 5};
  regulateTo(kTargetC);
  setCurrentMode(mode_boost);
  EXPECT_EQ(getSetTemperature(), 380);
  station.runForMs(4900);
  EXPECT_EQ(getCurrentMode(), mode_boost);
  ASSERT_TRUE(runUntilMode(mode_set, 200));
  EXPECT_EQ(getSetTemperature(), kTargetC);
}

TEST_F(ClosedLoop, AutotuneRunCompletesAndYieldsGains) {
  regulateTo(kTargetC);
  startAutoTune();
  ASSERT_TRUE(station.runUntil([] { return isAutoTuneFinished() == 1; }, 30 * 60000.0))
      << "100 oscillations";
  EXPECT_EQ(autoTuneWasAborted(), 0);
  for (double gain : {autoTuneGetKp(), autoTuneGetKi()}) {
    EXPECT_TRUE(std::isfinite(gain));
    EXPECT_GT(gain, 0);
  }
  EXPECT_EQ(autoTuneGetKd(), 0);
  EXPECT_LT(hottestC, kMaxPlausibleC);
}

// What a user gets from AUTO: from a cold tip, a heat-up as fast as the heater-off windows of the
// sampling allow (21.0 s to 315 C with the output held at maximum, on both profiles), no more
// than 3 C overshoot, a steady reading within 1 C with the reached beep, a touched joint
// recovered quickly and a sustained load rejected.
TEST_F(ClosedLoop, TunedGainsRegulate) {
  constexpr double kDutyCappedHeatUpS = 21.0;
  tuneAndCoolDown();
  if (HasFatalFailure()) return;

  addSetTemperatureReachedCallback(countReached);
  const double startMs = station.nowMs();
  uint16_t highest = 0, low = UINT16_MAX, high = 0;
  station.traceMeasurements([&](const tipctl::sim::TraceSample&) {
    const uint16_t reading = readTipTemperatureCompensated(0);
    highest = std::max(highest, reading);
    low = std::min(low, reading);
    high = std::max(high, reading);
  });
  regulateTo(kTargetC);
  ASSERT_TRUE(
      station.runUntil([] { return readTipTemperatureCompensated(0) >= kTargetC - 5; }, 120000));
  EXPECT_LE(station.nowMs() - startMs, kDutyCappedHeatUpS * 1.05 * 1000) << "heat-up";
  station.runForMs(30000);
  EXPECT_LE(highest, kTargetC + 3) << "overshoot";
  EXPECT_EQ(reachedEvents, 1);

  const auto steadyFor = [&](double ms, uint16_t band) {
    low = UINT16_MAX;
    high = 0;
    station.runForMs(ms);
    EXPECT_GE(low, kTargetC - band);
    EXPECT_LE(high, kTargetC + band);
  };
  steadyFor(30000, 1);
  station.touchJoint(0.2, 3000);
  station.runForMs(3000 + 5000);
  steadyFor(10000, 1);  // recovered within 5 s after the joint
  // A sustained load takes power enough to heat a tip in still air far past its target, so the
  // heater guard cuts the heater every few seconds to see the reading answer; the reading dips
  // by that answer.
  station.world().setLoad(0.05);
  station.runForMs(30000);
  steadyFor(10000, 3);
}

// The targets that are hardest to hold, on the factory tip of the profile with its factory gains
// and after AUTO: from a cold tip, the reading reaches the target, passes it by at most 2 C and
// stays within 2 C of it; under a sustained 0.05 W/K load (about 15 W at 320 C, 21 W at 450 C
// beside the 7 to 11 W of still air) within 5 C. At 450 C that load takes 93 % of the heater's
// power, and the heater guard, which has no room above the target there, cuts the heater for a
// probe about once a second: the reading sags below the target by up to 9 C instead.
struct HoldCase {
  const char* name;
  bool tuned;  // after AUTO, else the factory gains
  uint16_t targetC;
  double loadWPerK;           // applied once the target is held; 0: none
  uint16_t loadedBelowC = 5;  // how far below the target the loaded reading may sag
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

const HoldCase kHoldCases[] = {
    {"factory_449", false, 449, 0},
    {"factory_100", false, 100, 0},
    {"factory_320_sustained_load", false, 320, 0.05},
    {"factory_450_sustained_load", false, 450, 0.05, 10},
    {"auto_100", true, 100, 0},
    {"auto_320", true, 320, 0},
};

class ClosedLoopHolds : public ClosedLoop, public testing::WithParamInterface<HoldCase> {
 protected:
  // The lowest and highest reading over `ms`.
  std::pair<uint16_t, uint16_t> readingBandFor(double ms) {
    uint16_t low = UINT16_MAX, high = 0;
    station.traceMeasurements([&](const tipctl::sim::TraceSample&) {
      low = std::min(low, readTipTemperatureCompensated(0));
      high = std::max(high, readTipTemperatureCompensated(0));
    });
    station.runForMs(ms);
    station.traceMeasurements({});
    return {low, high};
  }
};

TEST_P(ClosedLoopHolds, TargetIsReachedAndHeld) {
  const HoldCase& c = GetParam();
  if (c.tuned) {
    tuneAndCoolDown();
    if (HasFatalFailure()) return;
  }
  const int target = c.targetC;
  regulateTo(c.targetC);
  uint16_t highest = 0;
  station.traceMeasurements([&](const tipctl::sim::TraceSample&) {
    highest = std::max(highest, readTipTemperatureCompensated(0));
  });
  ASSERT_TRUE(
      station.runUntil([&] { return readTipTemperatureCompensated(0) >= target - 2; }, 60000))
      << "reaches the target";
  station.runForMs(30000);
  EXPECT_LE(highest, target + 2) << "overshoot";

  const auto [low, high] = readingBandFor(20000);
  EXPECT_GE(low, target - 2) << "held";
  EXPECT_LE(high, target + 2) << "held";
  if (c.loadWPerK > 0) {
    station.world().setLoad(c.loadWPerK);
    station.runForMs(30000);
    const auto [loadedLow, loadedHigh] = readingBandFor(10000);
    EXPECT_GE(loadedLow, target - c.loadedBelowC) << "held under the load";
    EXPECT_LE(loadedHigh, target + 5) << "held under the load";
  }
  EXPECT_EQ(heaterGuardFault(), heater_fault_none);
}

INSTANTIATE_TEST_SUITE_P(Targets, ClosedLoopHolds, testing::ValuesIn(kHoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClosedLoop, AutotuneWithTheTipRemovedIsAbortedAndTheHeaterGoesOff) {
  regulateTo(kTargetC);
  startAutoTune();
  station.runForMs(3000);
  station.world().removeTip();
  ASSERT_TRUE(station.runUntil([] { return isAutoTuneFinished() == 1; }, 1000));
  EXPECT_EQ(autoTuneWasAborted(), 1);
  station.runForMs(100);
  EXPECT_EQ(station.sample().heaterDuty, 0.0);
}

// Every factory tip of the profile, on the simulated tip its calibration was taken from, with its
// factory gains:
// reaches and holds 320 C and 450 C without a guard trip. "D24"'s calibration is curved (664
// counts from 200 to 300 C, 1666 from 300 to 400 C): below 200 C its reading runs far ahead of
// the true tip, and over the lower segment a degree moves it by much less than the mean slope.
// The factory record's tips: four on profile 1, two on profile 2 (the test checks the count).
constexpr uint8_t kFactoryTipCount = TIPCTL_FACTORY_PROFILE == 2 ? 2 : 4;

struct FactoryTipCase {
  uint8_t slot;
  uint16_t targetC;
};

void PrintTo(const FactoryTipCase& c, std::ostream* os) {
  *os << "slot" << int{c.slot} << "_" << c.targetC;
}

class FactoryTips : public testing::TestWithParam<FactoryTipCase> {};

TEST_P(FactoryTips, HeatAndHoldWithoutATrip) {
  const FactoryTipCase& c = GetParam();
  resetSettings();
  ASSERT_EQ(systemSettings.currentNumberOfTips, kFactoryTipCount);
  const tipData& tip = systemSettings.ironTips[c.slot];
  const tipctl::world::SimTip* sim =
      tipctl::world::simTipThrough(tip.calADC_At_200, tip.calADC_At_300, tip.calADC_At_400);
  ASSERT_NE(sim, nullptr) << "a simulated tip for slot " << int{c.slot};
  StationConfig config = StationConfig::forProfile(TIPCTL_FACTORY_PROFILE);
  config.tip = sim->name;
  Station station(config);
  station.boot();
  setCurrentTip(c.slot);
  setupPIDFromStruct();
  setSetTemperature(c.targetC);
  setCurrentMode(mode_set);
  const int target = c.targetC;
  ASSERT_TRUE(
      station.runUntil([&] { return readTipTemperatureCompensated(0) >= target - 2; }, 60000))
      << config.tip << " reaches the target";
  station.runForMs(20000);
  EXPECT_NEAR(readTipTemperatureCompensated(0), target, 2) << config.tip << " holds it";
  EXPECT_EQ(heaterGuardFault(), heater_fault_none) << config.tip;
}

std::vector<FactoryTipCase> factoryTipCases() {
  std::vector<FactoryTipCase> cases;
  for (uint16_t target : {320, 450})
    for (uint8_t slot = 0; slot < kFactoryTipCount; ++slot) cases.push_back({slot, target});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Slots, FactoryTips, testing::ValuesIn(factoryTipCases()),
                         [](const auto& info) {
                           return "slot" + std::to_string(info.param.slot) + "_" +
                                  std::to_string(info.param.targetC);
                         });

}  // namespace
