// Regulation figures of one set of gains on the virtual station, for the factory profile this
// program is built with: heat-up from 25 C to a target, overshoot, the steady band of the reading
// and of the true tip, the noise of the heater drive, recovery from a touched joint and a
// sustained load.
//
//   regulation_table_pN [-j N]          every row at 320 C on the selected factory tip: factory
//                                       gains, a completed AUTO, output held at maximum (the
//                                       fastest heat-up the sampling allows)
//   regulation_table_pN [-j N] sweep    every factory tip x targets 100, 200, 320, 400, 450 C:
//                                       factory gains and a completed AUTO; slot 0's gains (the
//                                       calibration's) at 200, 300 and 400 C
//   regulation_table_pN [OPTIONS] factory|auto|max|calibration
//   regulation_table_pN [OPTIONS] gains KP KI KD MAXI MINI
//
// OPTIONS: --tip SLOT (default: the selected tip), --target C (default 320), --seed N (the world's
// noise, default 1), -j N (rows run N at a time; default 1). Each row runs in a process of its own
// (the firmware keeps its state in statics); the rows are printed in order.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "autoTune_PID.h"
#include "band.h"
#include "heater_guard.h"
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

constexpr uint16_t kDefaultTargetC = 320;
constexpr uint16_t kSweepTargetsC[] = {100, 200, 320, 400, 450};
constexpr uint16_t kCalibrationTargetsC[] = {200, 300, 400};
constexpr double kHeatedBelowC = 5;  // heat-up ends within this of the target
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

enum class Gains { Factory, Auto, Max, Calibration, Custom };

struct Row {
  Gains gains;
  int slot = -1;  // tip slot; -1: the selected one
  uint16_t targetC = kDefaultTargetC;
  pid_values_t custom{};
};

uint64_t worldSeed = 1;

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

const char* gainsName(Gains gains) {
  switch (gains) {
    case Gains::Factory: return "factory";
    case Gains::Auto: return "AUTO";
    case Gains::Max: return "output at maximum";
    case Gains::Calibration: return "slot 0 (calibration)";
    case Gains::Custom: return "given gains";
  }
  return "?";
}

// The factory record of a slot, as a fresh page holds it. resetSettings writes the RAM record
// only; nothing reaches the flash page of this process's station, which is made afterwards.
tipData factoryTip(int slot) {
  resetSettings();
  return systemSettings.ironTips[slot];
}

uint8_t factoryTipCount() {
  resetSettings();
  return systemSettings.currentNumberOfTips;
}

uint8_t factorySelectedTip() {
  resetSettings();
  return systemSettings.currentTip;
}

// The simulated tip whose true curve passes through the slot's calibration.
std::string simulatedTipFor(const tipData& tip) {
  const tipctl::world::SimTip* sim =
      tipctl::world::simTipThrough(tip.calADC_At_200, tip.calADC_At_300, tip.calADC_At_400);
  return sim ? sim->name : StationConfig::forProfile(TIPCTL_FACTORY_PROFILE).tip;
}

// A completed tuning run, its result loaded as the station loads it at the end of AUTO.
bool tuneAndLoad(Station& station) {
  setCurrentMode(mode_set);
  startAutoTune();
  const bool done = station.runUntil([] { return isAutoTuneFinished() == 1; }, kAutotuneTimeoutMs);
  if (!done || autoTuneWasAborted()) return false;
  autoTuneStoreResult(&currentPID);
  setupPIDFromStruct();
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

bool applyGains(Station& station, const Row& row) {
  switch (row.gains) {
    case Gains::Factory: return true;
    case Gains::Auto: return tuneAndLoad(station);
    case Gains::Max:
      currentPID.Kp = kSaturatingKp;
      currentPID.Ki = 0;
      currentPID.Kd = 0;
      break;
    case Gains::Calibration: currentPID = systemSettings.ironTips[0].PID; break;
    case Gains::Custom: currentPID = row.custom; break;
  }
  setupPIDFromStruct();
  return true;
}

double compareNow(Station& station) { return station.mcu().tim4().compare(TIM_CHANNEL_3); }

std::string tipLabel(Station& station) {
  const tipData* tip = getCurrentTip();
  const auto slot = static_cast<int>(tip - systemSettings.ironTips);
  char name[TIP_NAME_SIZE] = {};
  std::memcpy(name, tip->name, TIP_NAME_SIZE - 1);
  // Trailing blanks of a factory name ("B  ") are padding, not part of the name.
  for (int k = TIP_NAME_SIZE - 2; k >= 0 && name[k] == ' '; --k) name[k] = 0;
  char label[64];
  std::snprintf(label, sizeof label, "%d, %d \"%s\" on \"%s\"", TIPCTL_FACTORY_PROFILE, slot, name,
                station.world().tip()->name.c_str());
  return label;
}

// One table row for the gains in force; heats from a cold tip.
void measureRow(Station& station, const Row& row) {
  const double target = row.targetC;
  reachedEvents = 0;
  const double startMs = station.nowMs();
  setSetTemperature(row.targetC);
  setCurrentMode(mode_set);

  Band settle;
  station.traceMeasurements([&](const TraceSample&) { settle.add(reading()); });
  const bool heated =
      station.runUntil([&] { return reading() >= target - kHeatedBelowC; }, kHeatUpTimeoutMs);
  const double heatUpS = (station.nowMs() - startMs) / 1000;
  station.runForMs(kSettleMs);

  Band steady, steadyTip;
  Spread duty;
  station.traceMeasurements([&](const TraceSample& s) {
    settle.add(reading());
    steady.add(reading());
    steadyTip.add(s.tipBodyC);
    duty.add(compareNow(station));
  });
  station.runForMs(kSteadyMs);
  const uint32_t reachedBeforeJoint = reachedEvents;

  Band joint, afterJoint;
  double lastOutsideMs = -1;
  const double jointStartMs = station.nowMs();
  station.traceMeasurements([&](const TraceSample&) {
    joint.add(reading());
    if (station.nowMs() >= jointStartMs + kJointMs) afterJoint.add(reading());
    if (std::fabs(reading() - target) > kRecoveredWithinC) lastOutsideMs = station.nowMs();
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
  } else if (lastOutsideMs < jointStartMs + kJointMs) {
    std::snprintf(recovered, sizeof recovered, "while touched");
  } else if (jointStartMs + kJointWatchMs - lastOutsideMs < 50) {
    std::snprintf(recovered, sizeof recovered, "not in %.0f s", kJointWatchMs / 1000);
  } else {
    std::snprintf(recovered, sizeof recovered, "%.1f s",
                  (lastOutsideMs - jointStartMs - kJointMs) / 1000);
  }
  const heater_fault_t fault = heaterGuardFault();
  std::printf(
      "| %s, %s | %.6g / %.6g / %.6g, I %d..%d | %u C | %s | %+.0f C | %.0f-%.0f%s | %.1f-%.1f C "
      "| %.1f | %.0f C, %+.0f C, %s | %.0f-%.0f C%s |\n",
      tipLabel(station).c_str(), gainsName(row.gains), currentPID.Kp, currentPID.Ki, currentPID.Kd,
      currentPID.minI, currentPID.maxI, row.targetC, heat, settle.high - target, steady.low,
      steady.high, reachedBeforeJoint ? "" : " (no reached beep)", steadyTip.low, steadyTip.high,
      duty.stdDev(), joint.low, afterJoint.high - target, recovered, sustained.low, sustained.high,
      fault == heater_fault_none ? "" : " (HEATER GUARD TRIPPED)");
}

void runRow(const Row& row) {
  const int slot = row.slot < 0 ? factorySelectedTip() : row.slot;
  StationConfig config = StationConfig::forProfile(TIPCTL_FACTORY_PROFILE);
  config.tip = simulatedTipFor(factoryTip(slot));
  config.world.seed = worldSeed;
  Station station(config);
  station.boot();
  addSetTemperatureReachedCallback(countReached);
  setCurrentTip(static_cast<uint8_t>(slot));
  setupPIDFromStruct();
  if (!applyGains(station, row)) {
    std::printf("| %s, %s | tuning run did not complete |\n", tipLabel(station).c_str(),
                gainsName(row.gains));
    return;
  }
  measureRow(station, row);
}

// Fresh firmware statics for every row: each runs in a child forked before any station exists,
// writing its line into a pipe of its own.
struct Child {
  pid_t pid;
  int fd;
};

bool startChild(const Row& row, Child& child) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    runRow(row);
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  child = {pid, fds[0]};
  return true;
}

// Copies the child's output to ours and reaps it; returns whether it ended well.
bool finishChild(const Child& child) {
  char buffer[4096];
  ssize_t n;
  while ((n = read(child.fd, buffer, sizeof buffer)) > 0) {
    std::fwrite(buffer, 1, static_cast<size_t>(n), stdout);
  }
  std::fflush(stdout);
  close(child.fd);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the rows, up to `jobs` at a time, and prints their lines in order; returns the failures.
int runRows(const std::vector<Row>& rows, int jobs) {
  std::deque<Child> running;
  int failures = 0;
  size_t next = 0;
  while (next < rows.size() || !running.empty()) {
    while (next < rows.size() && static_cast<int>(running.size()) < jobs) {
      Child child{};
      if (!startChild(rows[next++], child)) {
        ++failures;
        continue;
      }
      running.push_back(child);
    }
    if (running.empty()) break;
    failures += !finishChild(running.front());
    running.pop_front();
  }
  return failures;
}

void printHeader() {
  std::printf(
      "| profile, slot, tip on simulated tip, gains | Kp / Ki / Kd, integral limits | target "
      "| heat-up to %.0f C below (reading) | overshoot | steady (reading, %.0f s) "
      "| steady (true tip) | std dev of the compare value "
      "| joint %.1f W/K for %.0f s: lowest reading, highest after it, back within +-%.0f C after "
      "its end "
      "| reading under a sustained %.2f W/K |\n",
      kHeatedBelowC, kSteadyMs / 1000, kJointWPerK, kJointMs / 1000, kRecoveredWithinC,
      kSustainedWPerK);
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
}

std::vector<Row> sweepRows() {
  std::vector<Row> rows;
  const uint8_t tips = factoryTipCount();
  for (int slot = 0; slot < tips; ++slot) {
    for (Gains gains : {Gains::Factory, Gains::Auto}) {
      for (uint16_t target : kSweepTargetsC) rows.push_back({gains, slot, target});
    }
    for (uint16_t target : kCalibrationTargetsC) rows.push_back({Gains::Calibration, slot, target});
  }
  return rows;
}

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--tip SLOT] [--target C] [--seed N] [-j N] "
               "[sweep | factory|auto|max|calibration | gains KP KI KD MAXI MINI]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int slot = -1;
  int target = kDefaultTargetC;
  int jobs = 1;
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    const int value = std::atoi(argv[arg + 1]);
    if (!std::strcmp(argv[arg], "--tip") && value >= 0 && value < MAX_TIPS) {
      slot = value;
    } else if (!std::strcmp(argv[arg], "--target") && value > 0 && value <= UINT16_MAX) {
      target = value;
    } else if (!std::strcmp(argv[arg], "--seed")) {
      worldSeed = std::strtoull(argv[arg + 1], nullptr, 10);
    } else if (!std::strcmp(argv[arg], "-j") && value > 0) {
      jobs = value;
    } else {
      return usage(argv[0]);
    }
  }
  const int rest = argc - arg;
  const char* what = rest > 0 ? argv[arg] : "";
  const auto one = [&](Gains gains) {
    return std::vector<Row>{{gains, slot, static_cast<uint16_t>(target)}};
  };
  std::vector<Row> rows;
  if (rest == 0) {
    for (Gains gains : {Gains::Factory, Gains::Auto, Gains::Max}) rows.push_back(one(gains)[0]);
  } else if (!std::strcmp(what, "sweep") && rest == 1) {
    rows = sweepRows();
  } else if (!std::strcmp(what, "factory") && rest == 1) {
    rows = one(Gains::Factory);
  } else if (!std::strcmp(what, "auto") && rest == 1) {
    rows = one(Gains::Auto);
  } else if (!std::strcmp(what, "max") && rest == 1) {
    rows = one(Gains::Max);
  } else if (!std::strcmp(what, "calibration") && rest == 1) {
    rows = one(Gains::Calibration);
  } else if (!std::strcmp(what, "gains") && rest == 6) {
    rows = one(Gains::Custom);
    pid_values_t& pid = rows[0].custom;
    pid.max = 1.0;
    pid.min = 0.0;
    pid.Kp = std::atof(argv[arg + 1]);
    pid.Ki = std::atof(argv[arg + 2]);
    pid.Kd = std::atof(argv[arg + 3]);
    pid.maxI = static_cast<int16_t>(std::atoi(argv[arg + 4]));
    pid.minI = static_cast<int16_t>(std::atoi(argv[arg + 5]));
  } else {
    return usage(argv[0]);
  }
  printHeader();
  return runRows(rows, jobs) ? 1 : 0;
}
