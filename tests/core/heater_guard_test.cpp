// Heater fault guard: what trips it, what must not, and what a trip leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "adc_global.h"
#include "buzzer.h"
#include "fake_seam.h"
#include "heater_guard.h"
#include "iron.h"
#include "main.h"
#include "pid.h"
#include "settings.h"
#include "tempsensors.h"

namespace {

constexpr uint32_t kStepMs = 10;  // about the measurement cadence
constexpr double kFull = 1.0;
constexpr uint16_t kReadingC = 300;  // what the reading stands for, in degrees
// Evaluated at compile time from the same function the guard offers, so the expected trip times
// below follow any change to its limits.
constexpr uint32_t kAnswerMs = heaterGuardAnswerMs(kReadingC);
constexpr double kTarget = 2100;  // the set point every case regulates to (counts)

// A reading over time (ms since the start of the run) and the output asked for.
struct Drive {
  std::function<uint16_t(uint32_t)> reading;
  double output;
  bool heaterOn;
};

struct GuardRun {
  heater_fault_t fault = heater_fault_none;
  uint32_t tripMs = 0;
  uint32_t probes = 0;
  bool outputEverWithheld = false;
};

// Feeds the guard one sample every kStepMs, both ends included, so 20000 ms makes 2001 calls. The
// guard sees start + t while the readings and tripMs count from 0. Nothing is reset here, so the
// guard must be in its initial state when a run begins.
GuardRun runGuard(const Drive& d, uint32_t forMs) {
  GuardRun r;
  const uint32_t start = 5000;
  for (uint32_t t = 0; t <= forMs; t += kStepMs) {
    const double allowed =
        heaterGuardStep({start + t, d.reading(t), kReadingC, kTarget, d.output, d.heaterOn});
    if (allowed != d.output) r.outputEverWithheld = true;
    // A fault stays latched, so without the first condition tripMs would be overwritten on every
    // later pass and end up as the length of the run.
    if (r.fault == heater_fault_none && heaterGuardFault() != heater_fault_none) {
      r.fault = heaterGuardFault();
      r.tripMs = t;
    }
  }
  r.probes = heaterGuardProbes();
  return r;
}

// This is 200 counts below kTarget, so a flat reading here counts as a tip that should still be
// heating, unlike the case placed just short of the target.
constexpr uint16_t kHot = 1900;  // about 300 C on the factory tips

// For a missing response the latest trip time is the answer time, plus the probe that follows it,
// plus two passes of slack. Cases that expect no fault give 0, which is then not looked at.
struct Case {
  const char* what;
  Drive drive;
  heater_fault_t fault;
  uint32_t tripByMs;  // latest trip time when a fault is expected
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct. It has to sit in the same namespace as Case to be found.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.what; }

// Several rows come in pairs around a limit. A drop from 1900 to 1299 must trip, while one to 1300
// must not. Slow cooling loses 1000 counts over the run, far more than 600, but just 5 in any 100
// ms. The heating tip gains 25 counts a second, which is enough of an answer at full drive.
const Case kCases[] = {
    {"flat reading at full drive",
     {[](uint32_t) { return kHot; }, kFull, true},
     heater_fault_no_response,
     kAnswerMs + HEATER_GUARD_PROBE_MS + 2 * kStepMs},
    {"shorted sensor from cold",
     {[](uint32_t) { return uint16_t{0}; }, kFull, true},
     heater_fault_no_response,
     kAnswerMs + HEATER_GUARD_PROBE_MS + 2 * kStepMs},
    {"flat reading at just hard drive",
     {[](uint32_t) { return kHot; }, HEATER_GUARD_HARD_OUTPUT, true},
     heater_fault_no_response,
     kAnswerMs + HEATER_GUARD_PROBE_MS + 2 * kStepMs},
    {"heating tip answers",
     {[](uint32_t t) { return uint16_t(100 + t / 40); }, kFull, true},
     heater_fault_none,
     0},
    {"flat reading below hard drive",
     {[](uint32_t) { return kHot; }, 0.59, true},
     heater_fault_none,
     0},
    {"flat reading, heater off",
     {[](uint32_t) { return kHot; }, kFull, false},
     heater_fault_none,
     0},
    // At its target the controller answers the reading, however hard it drives.
    {"flat reading just short of the target",
     {[](uint32_t) { return uint16_t(kTarget - HEATER_GUARD_BELOW_TARGET_COUNTS); }, kFull, true},
     heater_fault_none,
     0},
    {"fall of 601 counts in 100 ms",
     {[](uint32_t t) { return uint16_t(t < 3000 ? kHot : kHot - 601); }, 0.2, true},
     heater_fault_implausible,
     3000},
    {"fall of 600 counts in 100 ms",
     {[](uint32_t t) { return uint16_t(t < 3000 ? kHot : kHot - 600); }, 0.2, true},
     heater_fault_none,
     0},
    {"slow cooling",
     {[](uint32_t t) { return uint16_t(kHot - t / 20); }, 0.0, true},
     heater_fault_none,
     0},
    {"a cold tip put in",
     {[](uint32_t t) { return uint16_t(t < 3000 ? 4060 : 150); }, 0.2, true},
     heater_fault_none,
     0},
    {"a fall right after the tip went in",
     {[](uint32_t t) { return uint16_t(t < 3000   ? 4060
                                       : t < 3500 ? kHot
                                                  : 0); }, 0.2, true},
     heater_fault_none,
     0},
    // Put in cold at full drive: the average falls from the open input's value, then rises.
    {"a cold tip put in and heating",
     {[](uint32_t t) {
        // The reading drops 400 counts a pass, from 4060 at 3000 ms through 460 at 3090 ms to 60
        // at 3100 ms, then gains one count every 20 ms and ends at 905. The steep part would be an
        // implausible fall if it did not start from the open input's value.
        return uint16_t(t < 3000 ? 4060 : t < 3100 ? 4060 - (t - 3000) * 40 : 60 + (t - 3100) / 20);
      },
      kFull, true},
     heater_fault_none,
     0},
    {"the tip pulled during a probe",
     {[](uint32_t t) { return uint16_t(t < 1600 ? kHot : 4060); }, kFull, true},
     heater_fault_none,
     0},
    {"a fall once the tip has settled",
     {[](uint32_t t) { return uint16_t(t < 3000   ? 4060
                                       : t < 5000 ? kHot
                                                  : 0); }, 0.2, true},
     heater_fault_implausible,
     5000},
};

class HeaterGuard : public testing::TestWithParam<Case> {};

TEST_P(HeaterGuard, TripsOnlyOnAReadingThatDoesNotAnswer) {
  const Case& c = GetParam();
  const GuardRun r = runGuard(c.drive, 20000);
  EXPECT_EQ(r.fault, c.fault);
  if (c.fault != heater_fault_none) {
    // For the 601-count fall the bound is the moment of the fall itself, so the guard has to trip
    // on the first pass that sees it, without waiting for a second sample.
    EXPECT_LE(r.tripMs, c.tripByMs);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaterGuard, testing::ValuesIn(kCases));

TEST(HeaterGuardAnswer, TheCloserTheReadingIsToTheLimitTheSoonerItMustAnswer) {
  // The points from 330 to 420 C lie on a line that loses 50 ms per degree: 6000 - 20 x 50 = 5000
  // at 350 C, 6000 - 70 x 50 = 2500 at 400 C and 6000 - 90 x 50 = 1500 at 420 C. The value is the
  // same at 0 and 330 C, and again from 420 C upwards.
  const struct {
    uint16_t readingC;
    uint32_t ms;
  } cases[] = {{0, 6000},   {330, 6000}, {350, 5000}, {400, 2500},
               {420, 1500}, {450, 1500}, {600, 1500}};
  for (const auto& c : cases) EXPECT_EQ(heaterGuardAnswerMs(c.readingC), c.ms) << c.readingC;
}

TEST(HeaterGuardProbe, CutsTheHeaterAndResumesWhenTheReadingFalls) {
  uint16_t reading = kHot;
  uint32_t t = 5000;
  // Captures by reference, so lowering reading later changes what the next call feeds. The time
  // moves on before each sample, which puts the first one at 5010 ms.
  auto step = [&] {
    return heaterGuardStep({t += kStepMs, reading, kReadingC, kTarget, kFull, true});
  };
  double output = kFull;
  uint32_t fullSteps = 0;
  while ((output = step()) == kFull) ++fullSteps;
  // The loop has stopped on the first output that was not full, which is still held in output. One
  // step of tolerance covers whether the first sample starts the clock or already counts as
  // elapsed time.
  EXPECT_NEAR(fullSteps * kStepMs, kAnswerMs, kStepMs) << "full drive until the probe";
  EXPECT_EQ(output, 0.0) << "the probe cuts the heater";
  EXPECT_EQ(heaterGuardProbes(), 1u);
  // The drop is exactly the amount that counts as an answer. The pass that first sees it still
  // returns 0, and full drive comes back on the one after.
  reading -= HEATER_GUARD_PROBE_COUNTS;
  EXPECT_EQ(step(), 0.0);
  EXPECT_EQ(step(), kFull) << "the reading answered";
  EXPECT_EQ(heaterGuardFault(), heater_fault_none);
}

TEST(HeaterGuardLatch, KeepsTheOutputAtZeroAndSoundsTheAlarm) {
  runGuard({[](uint32_t) { return kHot; }, kFull, true}, 2 * kAnswerMs);
  ASSERT_EQ(heaterGuardFault(), heater_fault_no_response);
  // runGuard hands its time to the guard as an argument and does not move the fake tick. The
  // buzzer reads that tick, and its alarm raises the pin only from handle_buzzer once a toggle is
  // due.
  fake::setTick(100000);
  handle_buzzer();
  EXPECT_TRUE(fake::pin(BUZZER_GPIO_Port, BUZZER_Pin)) << "alarm on";
  // Nothing the reading does later releases it.
  for (uint16_t reading : {uint16_t{0}, kHot, uint16_t{4060}, uint16_t{150}}) {
    EXPECT_EQ(heaterGuardStep({200000u + reading, reading, kReadingC, kTarget, kFull, true}), 0.0);
  }
  EXPECT_EQ(heaterGuardFault(), heater_fault_no_response);
}

// The iron controller with a tripped guard: the heater stays off through mode changes.
TEST(HeaterGuardInIron, ALatchedFaultHoldsTheHeaterOffInEveryMode) {
  fake::setTick(1000);
  fake::fillAdcRing(kHot, 3719);
  for (int k = 0; k < 4; ++k) readColdJunctionSensorTemp_mC();
  restoreSettings();
  setCurrentTip(0);
  applyBoostSettings();
  applySleepSettings();
  ironInit(&fakePwmTimer);
  setupPID(kFull, kFull, 0, 0, 0, 0, 0);
  iron_temp_adc_avg = kHot;
  setCurrentMode(mode_set);
  // The limit of 1000 passes, 10 s of fake time, ends the loop even if no fault comes; the
  // assertion after it then reports that.
  for (int i = 0; i < 1000 && heaterGuardFault() == heater_fault_none; ++i) {
    fake::advance(kStepMs);
    handleIron(1);
  }
  ASSERT_EQ(heaterGuardFault(), heater_fault_no_response);
  EXPECT_FALSE(fake::pwmRunning());
  // Each change of mode is followed by a control pass, since either could start the heater again.
  // The PWM state and the compare value are checked separately because the fake timer keeps them
  // independent.
  for (iron_mode_t mode : {mode_boost, mode_sleep, mode_set}) {
    setCurrentMode(mode);
    fake::advance(kStepMs);
    handleIron(1);
    EXPECT_FALSE(fake::pwmRunning()) << "mode " << mode;
    EXPECT_EQ(fake::pwmCompare(), 0u);
    EXPECT_EQ(getCurrentPower(), 0);
  }
}

}  // namespace
