// Closed-loop figures of the control core on the virtual station, for the factory profile this
// program is built with: heat-up from 25 C to 320 C, overshoot, the steady-state band over 30 s,
// an autotune run, and the cold-junction reads that one human2adc makes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "autoTune_PID.h"
#include "band.h"
#include "iron.h"
#include "pid.h"
#include "settings.h"
#include "station/station.h"
#include "tempsensors.h"

namespace {

using tipctl::report::Band;
using tipctl::sim::FirmwareRunner;
using tipctl::sim::Station;
using tipctl::sim::StationConfig;
using tipctl::sim::TraceSample;
using tipctl::sim::Work;

// Boots one simulated station and prints three reports from it in turn. The order matters because
// they share its state: the heat-up leaves the iron in set mode with a 320 C target, and the
// autotune starts from there. Trace callbacks collect minimum and maximum figures while simulated
// time runs, both for the firmware's own reading and for the simulated tip body. Timeouts appear
// only in the printed text; the exit code stays 0.
constexpr uint16_t kTargetC = 320;
constexpr int kWithinC = 5;
constexpr double kHeatUpTimeoutMs = 120000;
constexpr double kSettleMs = 30000;  // after reaching the band, before the band is measured
constexpr double kSteadyWindowMs = 30000;
constexpr double kAutotuneTimeoutMs = 60 * 60000.0;

uint16_t reading() { return readTipTemperatureCompensated(0); }

void reportHeatUp(Station& station) {
  const double startMs = station.nowMs();
  const double startBodyC = station.world().tipBodyC();
  setSetTemperature(kTargetC);
  setCurrentMode(mode_set);

  // Stays -1 if the body never gets to 315 C; otherwise it keeps the time of the first sample that
  // did, since later samples fail the < 0 test.
  double bodyWithinMs = -1;
  Band readingAll, bodyAll;
  station.traceMeasurements([&](const TraceSample& s) {
    readingAll.add(reading());
    bodyAll.add(s.tipBodyC);
    if (bodyWithinMs < 0 && s.tipBodyC >= kTargetC - kWithinC) bodyWithinMs = station.nowMs();
  });
  // Only the lower edge counts, so a reading of 315 C ends the wait. After a timeout the settling
  // and steady-state phases still run and are printed.
  const bool reached =
      station.runUntil([] { return reading() >= kTargetC - kWithinC; }, kHeatUpTimeoutMs);
  const double readingWithinMs = station.nowMs();
  station.runForMs(kSettleMs);

  Band readingSteady, bodySteady;
  // Still feeds the whole-run bands as well, so a peak inside the steady window counts towards the
  // overshoot.
  station.traceMeasurements([&](const TraceSample& s) {
    readingAll.add(reading());
    bodyAll.add(s.tipBodyC);
    readingSteady.add(reading());
    bodySteady.add(s.tipBodyC);
  });
  station.runForMs(kSteadyWindowMs);
  // The callbacks hold references to this function's locals, so the trace is cleared before they
  // go out of scope.
  station.traceMeasurements({});

  std::printf("heat-up %.1f C -> within %d C of %d C: ", startBodyC, kWithinC, kTargetC);
  if (reached) {
    std::printf("%.2f s (firmware reading)", (readingWithinMs - startMs) / 1000);
  } else {
    std::printf("not within %.0f s (firmware reading)", kHeatUpTimeoutMs / 1000);
  }
  if (bodyWithinMs >= 0) {
    std::printf(", %.2f s (tip body)\n", (bodyWithinMs - startMs) / 1000);
  } else {
    std::printf(
        ", tip body not within %d C (the simulated tip's curve differs from the stored "
        "calibration)\n",
        kWithinC);
  }
  // Peak minus target, so a run that never passes the target shows a negative figure: a peak of
  // 317 C prints -3.
  std::printf("overshoot: %+.0f C (firmware reading), %+.1f C (tip body)\n",
              readingAll.high - kTargetC, bodyAll.high - kTargetC);
  std::printf("steady-state band over %.0f s: reading %.0f..%.0f C, tip body %.1f..%.1f C\n",
              kSteadyWindowMs / 1000, readingSteady.low, readingSteady.high, bodySteady.low,
              bodySteady.high);
}

void reportAutotune(Station& station) {
  const double startMs = station.nowMs();
  Band body;
  station.traceMeasurements([&](const TraceSample& s) { body.add(s.tipBodyC); });
  // This only sets a request, which the next calculatePID call picks up. isAutoTuneFinished
  // already returns 0 while the request is pending, so the wait below cannot end before the run
  // has begun.
  startAutoTune();
  const bool done = station.runUntil([] { return isAutoTuneFinished() == 1; }, kAutotuneTimeoutMs);
  station.traceMeasurements({});
  // The abort state is consulted only for a finished run. The gains are printed in all three
  // cases, so read them together with the status word.
  std::printf("autotune: %s after %.1f s, tip body %.1f..%.1f C; Kp %.6g Ki %.6g Kd %.6g\n",
              !done ? "NOT FINISHED" : (autoTuneWasAborted() ? "aborted" : "completed"),
              (station.nowMs() - startMs) / 1000, body.low, body.high, autoTuneGetKp(),
              autoTuneGetKi(), autoTuneGetKd());
}

void reportColdJunctionReads() {
  std::printf("human2adc cold-junction reads (ambient %u mC):", readColdJunctionSensorTemp_mC());
  for (uint16_t t : {uint16_t{100}, uint16_t{150}, uint16_t{200}, uint16_t{320}, uint16_t{450}}) {
    // The counter is cumulative, so the difference gives the reads of this one call. The sensor
    // read in the heading above comes before the first snapshot and is not counted.
    const uint64_t before = FirmwareRunner::workSeen(Work::kColdJunctionRead);
    const uint16_t adc = human2adc(t);
    const uint64_t reads = FirmwareRunner::workSeen(Work::kColdJunctionRead) - before;
    std::printf("  %u C: %llu reads (ADC %u)", t, static_cast<unsigned long long>(reads), adc);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  // The station is configured for the same profile number that selects the firmware's factory
  // defaults, so both sides match.
  Station station(StationConfig::forProfile(TIPCTL_FACTORY_PROFILE));
  station.boot();
  const tipData* tip = getCurrentTip();
  std::printf("factory profile %d, default tip %u \"%.4s\" (%u/%u/%u), simulated tip \"%s\"\n",
              TIPCTL_FACTORY_PROFILE, systemSettings.currentTip, tip->name, tip->calADC_At_200,
              tip->calADC_At_300, tip->calADC_At_400, station.world().tip()->name.c_str());
  reportHeatUp(station);
  reportColdJunctionReads();
  reportAutotune(station);
  return 0;
}
