// Heater fault guard: a reading must answer a cut of the heater as a sensor that sees the tip does;
// readings that jump, read above the hottest target or read open; and what a latch leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "buzzer.h"
#include "fake_seam.h"
#include "heater_gate.h"
#include "heater_guard.h"
#include "iron.h"
#include "main.h"
#include "settings.h"
#include "tempsensors.h"

namespace {

constexpr uint32_t kStepMs = 3;  // the measurement cadence while heating
constexpr double kFullW = 32.6;  // what full output delivers between the heater-off windows
// The guard's heat of one drive count, from the same public figures it uses.
constexpr double kJoulesPerDrive =
    HEATER_GUARD_HEATER_W / (IRON_PWM_PERIOD + 1) * HEATER_GATE_RING_HALF_US / 1e6;
constexpr double kCountsPerC[] = {(2586.0 - 1221) / 200, (883.0 - 390) / 200};  // "B", "010"

// A sensor that sees the tip: its reading rises with the heat flowing into the heater and the
// sensor (about 1.1 J/K), and the heater's own heat reaches it with a lag of 80 ms, as in a
// cartridge. `loadW` is what the tip loses (a joint, still air), `share` the part of the power
// the guard counts that really flows (a 12 V supply gives a quarter, an open heater none).
struct SeeingSensor {
  double countsPerC;
  double loadW;
  double share;
  double counts;
  double flowingW = 0;
  void step(double drivenW, double dtS) {
    constexpr double kLagS = 0.08;
    constexpr double kFastJPerK = 1.1;
    flowingW += (drivenW * share - flowingW) * dtS / kLagS;
    counts += countsPerC * (flowingW - loadW) / kFastJPerK * dtS;
  }
};

class GuardBench : public testing::Test {
 protected:
  void SetUp() override {
    fake::setTick(1000);
    restoreSettings();
    setCurrentTip(1);  // "B": 1221 / 1904 / 2586 counts
    heaterGateInit(&fakePwmTimer);
  }
  // A profile-2 board: about a third of the counts per degree.
  static void useProfile2Tip() {
    tipData& tip = *getCurrentTip();
    tip.calADC_At_200 = 390;
    tip.calADC_At_300 = 625;
    tip.calADC_At_400 = 883;
  }
  // One control step: the reading, the heat the gate counted since the previous one, what the
  // controller asks for. Returns what the heater may get.
  double step(uint16_t reading, double drivenW, double output = 1.0) {
    now += kStepMs;
    const auto drive = static_cast<uint32_t>(drivenW * kStepMs / 1000 / kJoulesPerDrive);
    return heaterGuardStep({now, reading, readingC, targetC, drive, output});
  }
  // Runs for `ms` with the controller asking for `watts`, the reading from `reading()` and the
  // heat that flows passed to `heat`. Returns the time of the trip (-1: none).
  int run(uint32_t ms, double watts, const std::function<double()>& reading,
          const std::function<void(double)>& heat = {}) {
    double drivenW = 0;
    for (uint32_t t = 0; t < ms; t += kStepMs) {
      const double allowed = step(static_cast<uint16_t>(std::lround(reading())), drivenW);
      drivenW = allowed > 0 ? watts : 0;
      if (heat) heat(drivenW);
      if (heaterGuardFault() != heater_fault_none) return static_cast<int>(t);
    }
    return -1;
  }

  uint32_t now = 5000;
  uint16_t readingC = 300;
  uint16_t targetC = 320;
};

// ---- The answer to a cut.
struct SensorCase {
  const char* what;
  int profile;            // 1 or 2: counts per degree
  double watts;           // what the controller's output delivers, as the guard counts it
  double loadW, share;    // a sensor that sees the tip (share < 0: a reading that does not)
  double countsPerS;      // ... or one that moves at this rate whatever the heat
  heater_fault_t fault;   // expected
  double fromCounts = 0;  // where the reading starts (0: about 300 C)
};

std::ostream& operator<<(std::ostream& os, const SensorCase& c) { return os << c.what; }

const SensorCase kSensorCases[] = {
    {"sees: full drive, level under a heavy joint", 1, kFullW, kFullW, 1.0, 0, heater_fault_none},
    {"sees: the same on profile 2", 2, kFullW, kFullW, 1.0, 0, heater_fault_none},
    {"sees: full drive on a 12 V supply", 2, kFullW, kFullW / 4, 0.25, 0, heater_fault_none},
    {"sees: holding 320 C in still air", 2, 7.3, 7.3, 1.0, 0, heater_fault_none},
    {"sees: holding 100 C on 12 V, profile 2", 2, 8.0, 2.0, 0.25, 0, heater_fault_none},
    {"sees: heating from cold", 1, kFullW, 0, 1.0, 0, heater_fault_none, 100},
    {"heater open: the tip gets no heat", 1, kFullW, 0, 0.0, 0, heater_fault_no_response},
    {"stuck", 1, kFullW, 0, -1, 0, heater_fault_no_response},
    {"stuck, profile 2, weak drive", 2, 3.0, 0, -1, 0, heater_fault_no_response},
    {"drifting down 10 counts/s", 1, kFullW, 0, -1, -10, heater_fault_no_response},
    {"drifting down 1 count/s, profile 2", 2, 8.0, 0, -1, -1, heater_fault_no_response},
    {"drifting down 100 counts/s", 1, kFullW, 0, -1, -100, heater_fault_no_response},
    {"drifting up 10 counts/s", 1, kFullW, 0, -1, 10, heater_fault_no_response},
};

class GuardAnswer : public GuardBench, public testing::WithParamInterface<SensorCase> {};

TEST_P(GuardAnswer, OnlyAReadingThatSeesTheHeaterPassesTheProbes) {
  const SensorCase& c = GetParam();
  if (c.profile == 2) useProfile2Tip();
  const double perC = kCountsPerC[c.profile - 1];
  const double start = c.fromCounts > 0 ? c.fromCounts : c.profile == 2 ? 600.0 : 1900.0;
  SeeingSensor sensor{perC, c.loadW, c.share, start};
  double blind = sensor.counts;
  const int trip =
      c.share >= 0 ? run(
                         10000, c.watts, [&] { return sensor.counts; },
                         [&](double w) { sensor.step(w, kStepMs / 1000.0); })
                   : run(20000, c.watts, [&] { return blind += c.countsPerS * kStepMs / 1000.0; });
  EXPECT_EQ(heaterGuardFault(), c.fault);
  EXPECT_GT(heaterGuardProbes(), 0u);
  if (c.fault == heater_fault_none) {
    EXPECT_EQ(heaterGuardProbesPassed(), heaterGuardProbes()) << "every probe answered";
  } else {
    // A probe comes once the drive has run steadily (at most a window of 2.1 s) and decides
    // within its longest time; the second without an answer latches.
    EXPECT_EQ(heaterGuardProbesPassed(), 0u);
    EXPECT_EQ(heaterGuardProbes(), 2u);
    EXPECT_LE(trip, 2 * (2200 + static_cast<int>(HEATER_GUARD_PROBE_MAX_MS)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardAnswer, testing::ValuesIn(kSensorCases));

// ---- The bound: a sensor that answers is probed again only when the heat delivered since could
// have taken the tip to the limit (the target plus 50 C, at most the hottest target plus the
// sensor's lead).
struct BoundCase {
  uint16_t targetC, readingC;
  double limitC;
};

std::ostream& operator<<(std::ostream& os, const BoundCase& c) { return os << c.targetC; }

class GuardBound : public GuardBench, public testing::WithParamInterface<BoundCase> {};

TEST_P(GuardBound, ProbesAgainWhenTheHeatDeliveredCouldHaveReachedTheLimit) {
  const BoundCase& c = GetParam();
  targetC = c.targetC;
  readingC = c.readingC;
  SeeingSensor sensor{kCountsPerC[0], kFullW, 1.0, 1900};  // level under a heavy joint
  uint32_t firstAnswered = 0;
  uint32_t secondStarted = 0;
  double drivenW = kFullW;
  while (secondStarted == 0 && now < 200000 && heaterGuardFault() == heater_fault_none) {
    const uint32_t probesBefore = heaterGuardProbes();
    const double allowed = step(static_cast<uint16_t>(std::lround(sensor.counts)), drivenW);
    drivenW = allowed > 0 ? kFullW : 0;
    sensor.step(drivenW, kStepMs / 1000.0);
    if (firstAnswered == 0 && heaterGuardProbesPassed() > 0) firstAnswered = now;
    if (firstAnswered != 0 && heaterGuardProbes() > probesBefore) secondStarted = now;
  }
  ASSERT_EQ(heaterGuardFault(), heater_fault_none);
  ASSERT_NE(secondStarted, 0u);
  // The bound starts at the reading and rises as the guard's tip model heats with the drive.
  const double tau = HEATER_GUARD_TIP_J_PER_K / HEATER_GUARD_TIP_LOSS_W_PER_K;
  const double steady = HEATER_GUARD_ROOM_C + kFullW / HEATER_GUARD_TIP_LOSS_W_PER_K;
  const double due = c.limitC - HEATER_GUARD_DUE_MARGIN_C;
  const double expectedS = tau * std::log((steady - c.readingC) / (steady - due));
  EXPECT_NEAR((secondStarted - firstAnswered) / 1000.0, expectedS, 0.05 * expectedS + 0.05);
}

const BoundCase kBoundCases[] = {
    {320, 300, 365},
    {280, 300, 325},  // verified above its target: still 45 C above the target
    {450, 440, HEATER_GUARD_LIMIT_C + HEATER_GUARD_SENSOR_LEAD_C},
};

INSTANTIATE_TEST_SUITE_P(Cases, GuardBound, testing::ValuesIn(kBoundCases));

// ---- Jumps, the open input and over-temperature.
struct ReadingCase {
  const char* what;
  std::function<uint16_t(uint32_t)> reading;  // counts at ms since the start
  int readingC;                               // the same in degrees (-1: as the calibration says)
  heater_fault_t fault;
  uint32_t drivenToMs = 0;  // the heater driven from 1.5 s (the reading settled) to here, if later
};

std::ostream& operator<<(std::ostream& os, const ReadingCase& c) { return os << c.what; }

constexpr uint16_t kHot = 1900;                        // about 300 C on "B"
constexpr uint16_t kFallOver = 349, kFallUnder = 334;  // 51 C and 49 C of "B"
// "B" at the over-temperature limit above the junction, on the top line of its calibration.
constexpr uint16_t kOverTempCounts = 1904 + 682 * (HEATER_GUARD_OVER_TEMP_C - 300) / 100;
constexpr uint16_t kOpen = 4060;

const ReadingCase kReadingCases[] = {
    {"a fall of 51 C within 250 ms, then cooling",
     [](uint32_t t) { return uint16_t(t < 3000 ? kHot : kHot - kFallOver - (t - 3000) / 40); }, -1,
     heater_fault_implausible},
    {"a fall of 49 C within 250 ms, then cooling",
     [](uint32_t t) { return uint16_t(t < 3000 ? kHot : kHot - kFallUnder - (t - 3000) / 40); }, -1,
     heater_fault_none},
    {"cooling as a tip in still air does", [](uint32_t t) { return uint16_t(kHot - t / 40); }, -1,
     heater_fault_none},
    // An idle tip can only cool: a reading that holds or rises is not looking at one.
    {"holding hot with the heater idle", [](uint32_t) { return kHot; }, -1,
     heater_fault_implausible},
    {"rising with the heater idle", [](uint32_t t) { return uint16_t(kHot + t / 100); }, -1,
     heater_fault_implausible},
    // A drive that stopped before any probe (a stuck amplifier's average rising past the
    // target): once its heat has settled the tip is idle again.
    {"holding hot after a brief drive", [](uint32_t) { return kHot; }, -1, heater_fault_implausible,
     1800},
    {"cooling after a brief drive", [](uint32_t t) { return uint16_t(kHot - t / 40); }, -1,
     heater_fault_none, 1800},
    {"a cold tip put in", [](uint32_t t) { return uint16_t(t < 3000 ? kOpen : 150); }, -1,
     heater_fault_none},
    // At the slow measurements of standby a tip out for a moment lifts the average part of the
    // way to the open reading, and it falls back.
    {"a tip out for a moment",
     [](uint32_t t) { return uint16_t(kHot - t / 40 + (t < 3000 || t > 3060 ? 0 : 1000)); }, -1,
     heater_fault_none},
    {"a tip out for a moment, its average in the over-temperature band",
     [](uint32_t t) {
       return uint16_t(t < 3000 || t > 3150 ? kHot - t / 40 : kOverTempCounts + 100);
     },
     -1, heater_fault_none},
    {"a fall right after the tip went in",
     [](uint32_t t) {
       return uint16_t(t < 3000 ? kOpen : t < 3500 ? kHot : 100);
     },
     -1, heater_fault_none},
    {"a fall once the tip has settled",
     [](uint32_t t) {
       return uint16_t(t < 3000 ? kOpen : t < 5000 ? kHot : 100);
     },
     -1, heater_fault_implausible},
    {"above the hottest target in counts",
     [](uint32_t t) { return uint16_t(t < 3000 ? kHot : kOverTempCounts + 1); }, 300,
     heater_fault_over_temperature},
    {"above the hottest target in degrees", [](uint32_t) { return kHot; },
     HEATER_GUARD_OVER_TEMP_C + 1, heater_fault_over_temperature},
    // A pulled tip's average passes through the band in fewer readings than the cut waits for.
    {"a pulled tip passing the band",
     [](uint32_t t) {
       return uint16_t(t < 3000 ? kHot : t < 3030 ? kOverTempCounts + 100 : kOpen);
     },
     300, heater_fault_none},
};

class GuardReading : public GuardBench, public testing::WithParamInterface<ReadingCase> {};

// The heater stays off (but for a brief drive where a case says), so that only the reading's
// course decides.
TEST_P(GuardReading, TripsOnlyOnAReadingNoTipCanGive) {
  const ReadingCase& c = GetParam();
  for (uint32_t t = 0; t < 20000 && heaterGuardFault() == heater_fault_none; t += kStepMs) {
    const uint16_t reading = c.reading(t);
    readingC = c.readingC >= 0 ? static_cast<uint16_t>(c.readingC) : adc2Human(reading);
    step(reading, t >= 1500 && t < c.drivenToMs ? 10.0 : 0, 0.5);
  }
  EXPECT_EQ(heaterGuardFault(), c.fault);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardReading, testing::ValuesIn(kReadingCases));

// Degrees can wrap around 16 bits on a steep calibration; the counts cannot.
TEST_F(GuardBench, OverTemperatureIsJudgedInCountsThatDoNotWrap) {
  tipData& tip = *getCurrentTip();
  tip.calADC_At_200 = 900;
  tip.calADC_At_300 = 1000;
  tip.calADC_At_400 = 1002;  // 1004 counts read 500 C above the junction, 2305 counts 65550 C
  readingC = adc2Human(2305);
  ASSERT_LT(readingC, HEATER_GUARD_OVER_TEMP_C) << "wrapped";
  for (uint32_t t = 0; t < 2 * HEATER_GUARD_SETTLE_MS; t += kStepMs) step(2305, 0, 0);
  EXPECT_EQ(heaterGuardFault(), heater_fault_over_temperature);
}

TEST_F(GuardBench, AnOpenInputGetsNoDrive) {
  for (int i = 0; i < 100; ++i) EXPECT_EQ(step(kOpen, kFullW, 0.9), 0.0);
  EXPECT_EQ(heaterGuardFault(), heater_fault_none);
}

TEST_F(GuardBench, ALatchHoldsTheGateOffAndSoundsTheAlarm) {
  heaterGateSwitchOn();
  ASSERT_GE(run(10000, kFullW, [] { return kHot; }), 0) << "a stuck reading trips";
  ASSERT_EQ(heaterGuardFault(), heater_fault_no_response);
  EXPECT_EQ(heaterGateState(), heater_gate_latched);
  EXPECT_FALSE(fake::pwmRunning());
  fake::setTick(100000);
  handle_buzzer();
  EXPECT_TRUE(fake::pin(BUZZER_GPIO_Port, BUZZER_Pin)) << "alarm on";
  // Nothing the reading does later releases it, and the gate refuses every request.
  for (uint16_t reading : {uint16_t{0}, kHot, kOpen, uint16_t{150}}) {
    EXPECT_EQ(step(reading, 0, 1.0), 0.0);
  }
  heaterGateSwitchOn();
  heaterGateSetDrive(IRON_PWM_PERIOD);
  heaterGateReleaseAfterMeasurement();
  EXPECT_FALSE(fake::pwmRunning());
  EXPECT_EQ(fake::pwmCompare(), 0u);
  EXPECT_FALSE(heaterGateSwitchedOn());
  EXPECT_EQ(heaterGuardFault(), heater_fault_no_response);
}

}  // namespace
