// Regulation figures of one set of gains on the virtual station, for the factory profile this
// program is built with and its factory tip: heat-up from 25 C to 320 C, overshoot, the steady
// band, the noise of the heater drive, recovery from a touched joint and a sustained load.
//
//   regulation_table_pN                 every row: factory gains, a completed AUTO, output held
//                                       at maximum (the fastest heat-up the sampling allows)
//   regulation_table_pN factory|auto|max
//   regulation_table_pN gains KP KI KD MAXI MINI
//
// Each row runs in a process of its own (the firmware keeps its state in statics).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "autoTune_PID.h"
#include "band.h"
#include "iron.h"
#include "pid.h"
#include "settings.h"
#include "station/station.h"
#include "tempsensors.h"
#include "world/tip_curve.h"

namespace {

using tipctl::report::Band;
using tipctl::sim::Station;
using tipctl::sim::StationConfig;
using tipctl::sim::TraceSample;

constexpr uint16_t kTargetC = 320;
constexpr uint16_t kHeatedC = 315;
constexpr double kHeatUpTimeoutMs = 120000;
constexpr double kSettleMs = 30000;
constexpr double kSteadyMs = 30000;
constexpr double kJointWPerK = 0.2;
constexpr double kJointMs = 3000;
constexpr double kJointWatchMs = 15000;
constexpr double kRecoveredWithinC = 2;
constexpr double kSustainedWPerK = 0.05;
constexpr double kSustainedSettleMs = 30000;
constexpr double kSustainedWindowMs = 10000;
constexpr double kAutotuneTimeoutMs = 60 * 60000.0;
constexpr double kTipOutMs = 500;      // the tip out of the iron before the cold one goes in
constexpr double kCoolStartMs = 3000;  // a cold tip inserted: the averages follow it first
// Far more gain than any tip needs: the output sits at its maximum until the target.
constexpr double kSaturatingKp = 1000.0;

enum class Row { Factory, Auto, Max, Custom };

struct Choice {
  Row row;
  pid_values_t custom{};
};

struct Spread {
  double n = 0, sum = 0, sumSq = 0;
  void add(double v) {
    n += 1;
    sum += v;
    sumSq += v * v;
  }
  double stdDev() const {
    if (n < 2) return 0;
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sumSq / n - mean * mean));
  }
};

uint32_t reachedEvents = 0;
void countReached(uint16_t) { ++reachedEvents; }

double reading() { return readTipTemperatureCompensated(0); }

const char* rowName(Row row) {
  switch (row) {
    case Row::Factory: return "factory";
    case Row::Auto: return "AUTO";
    case Row::Max: return "output at maximum";
    case Row::Custom: return "given gains";
  }
  return "?";
}

// A completed tuning run, its result loaded as the station loads it at the end of AUTO.
bool tuneAndLoad(Station& station) {
  setCurrentMode(mode_set);
  startAutoTune();
  const bool done = station.runUntil([] { return isAutoTuneFinished() == 1; }, kAutotuneTimeoutMs);
  if (!done || autoTuneWasAborted()) return false;
  autoTuneStoreResult(&currentPID);
  setupPIDFromStruct();
  return true;
}

bool applyChoice(Station& station, const Choice& choice) {
  switch (choice.row) {
    case Row::Factory: return true;
    case Row::Auto:
      if (!tuneAndLoad(station)) return false;
      break;
    case Row::Max:
      currentPID.Kp = kSaturatingKp;
      currentPID.Ki = 0;
      currentPID.Kd = 0;
      setupPIDFromStruct();
      break;
    case Row::Custom:
      currentPID = choice.custom;
      setupPIDFromStruct();
      break;
  }
  // Back to a cold tip for the heat-up, pulled and put back as a person would: an instant drop
  // from a hot reading to a cold one is what the heater guard takes for a broken sensor.
  setCurrentMode(mode_standby);
  const tipctl::world::SimTip tip = *station.world().tip();
  station.world().removeTip();
  station.runForMs(kTipOutMs);
  station.world().insertTip(tip, station.world().ambientC());
  station.runForMs(kCoolStartMs);
  return true;
}

double compareNow(Station& station) { return station.mcu().tim4().compare(TIM_CHANNEL_3); }

// One table row for the gains in force; heats from standby.
void measureRow(Station& station, const Choice& choice) {
  reachedEvents = 0;
  const double startMs = station.nowMs();
  setSetTemperature(kTargetC);
  setCurrentMode(mode_set);

  Band settle;
  station.traceMeasurements([&](const TraceSample&) { settle.add(reading()); });
  const bool heated = station.runUntil([] { return reading() >= kHeatedC; }, kHeatUpTimeoutMs);
  const double heatUpS = (station.nowMs() - startMs) / 1000;
  station.runForMs(kSettleMs);

  Band steady;
  Spread duty;
  station.traceMeasurements([&](const TraceSample&) {
    settle.add(reading());
    steady.add(reading());
    duty.add(compareNow(station));
  });
  station.runForMs(kSteadyMs);
  const uint32_t reachedBeforeJoint = reachedEvents;

  Band joint;
  double lastOutsideMs = -1;
  const double jointStartMs = station.nowMs();
  station.traceMeasurements([&](const TraceSample&) {
    joint.add(reading());
    if (std::fabs(reading() - kTargetC) > kRecoveredWithinC) lastOutsideMs = station.nowMs();
  });
  station.touchJoint(kJointWPerK, kJointMs);
  station.runForMs(kJointWatchMs);

  station.world().setLoad(kSustainedWPerK);
  station.traceMeasurements({});
  station.runForMs(kSustainedSettleMs);
  Band sustained;
  station.traceMeasurements([&](const TraceSample&) { sustained.add(reading()); });
  station.runForMs(kSustainedWindowMs);
  station.traceMeasurements({});

  char heat[32], recovered[32];
  if (heated) {
    std::snprintf(heat, sizeof heat, "%.1f s", heatUpS);
  } else {
    std::snprintf(heat, sizeof heat, "not in %.0f s", kHeatUpTimeoutMs / 1000);
  }
  if (lastOutsideMs < 0) {
    std::snprintf(recovered, sizeof recovered, "never left");
  } else if (jointStartMs + kJointWatchMs - lastOutsideMs < 50) {
    std::snprintf(recovered, sizeof recovered, "not in %.0f s", kJointWatchMs / 1000);
  } else {
    std::snprintf(recovered, sizeof recovered, "%.1f s",
                  (lastOutsideMs - jointStartMs - kJointMs) / 1000);
  }
  std::printf(
      "| %d \"%s\", %s | %.6g / %.6g / %.6g, I %d..%d | %s | %+.0f C | %.0f-%.0f%s | %.1f "
      "| %.0f C, %s | %.0f-%.0f C |\n",
      TIPCTL_FACTORY_PROFILE, station.world().tip()->name.c_str(), rowName(choice.row),
      currentPID.Kp, currentPID.Ki, currentPID.Kd, currentPID.minI, currentPID.maxI, heat,
      settle.high - kTargetC, steady.low, steady.high,
      reachedBeforeJoint ? "" : " (no reached beep)", duty.stdDev(), joint.low, recovered,
      sustained.low, sustained.high);
  std::fflush(stdout);
}

void runRow(const Choice& choice) {
  Station station(StationConfig::forProfile(TIPCTL_FACTORY_PROFILE));
  station.boot();
  addSetTemperatureReachedCallback(countReached);
  if (!applyChoice(station, choice)) {
    std::printf("| %d, %s | tuning run did not complete |\n", TIPCTL_FACTORY_PROFILE,
                rowName(choice.row));
    return;
  }
  measureRow(station, choice);
}

// Fresh firmware statics for every row: each runs in a child forked before any station exists.
int runInChild(const Choice& choice) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    runRow(choice);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void printHeader() {
  std::printf(
      "| profile, tip, gains | Kp / Ki / Kd, integral limits | heat-up to %u C (reading) "
      "| overshoot | steady (reading, %.0f s) | std dev of the compare value "
      "| joint %.1f W/K for %.0f s: lowest reading, back within +-%.0f C after its end "
      "| reading under a sustained %.2f W/K |\n",
      kHeatedC, kSteadyMs / 1000, kJointWPerK, kJointMs / 1000, kRecoveredWithinC, kSustainedWPerK);
  std::printf("|---|---|---|---|---|---|---|---|\n");
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s [factory|auto|max | gains KP KI KD MAXI MINI]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Choice> choices;
  if (argc == 1) {
    choices = {{Row::Factory}, {Row::Auto}, {Row::Max}};
  } else if (!std::strcmp(argv[1], "factory") && argc == 2) {
    choices = {{Row::Factory}};
  } else if (!std::strcmp(argv[1], "auto") && argc == 2) {
    choices = {{Row::Auto}};
  } else if (!std::strcmp(argv[1], "max") && argc == 2) {
    choices = {{Row::Max}};
  } else if (!std::strcmp(argv[1], "gains") && argc == 7) {
    Choice c{Row::Custom};
    c.custom.max = 1.0;
    c.custom.min = 0.0;
    c.custom.Kp = std::atof(argv[2]);
    c.custom.Ki = std::atof(argv[3]);
    c.custom.Kd = std::atof(argv[4]);
    c.custom.maxI = static_cast<int16_t>(std::atoi(argv[5]));
    c.custom.minI = static_cast<int16_t>(std::atoi(argv[6]));
    choices = {c};
  } else {
    return usage(argv[0]);
  }
  printHeader();
  int failures = 0;
  for (const Choice& c : choices) failures += runInChild(c) != 0;
  return failures ? 1 : 0;
}
