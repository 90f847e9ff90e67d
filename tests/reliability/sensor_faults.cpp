// Heater fault guard on the virtual station: every sensor fault trips it soon enough that the tip
// never reaches 450 C, and normal use never does. Each case runs in a fresh process (the
// firmware keeps its state in statics). Prints one line of figures per case (tip B, factory
// profile 1); exits 1 when a case misses its goal.
//   sensor_faults [--short] [--part I/N]   --short: the cases that run inside `make test`;
//   --part I/N: every N-th of those cases from the I-th (make test runs the parts side by side)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "heater_guard.h"
#include "iron.h"
#include "main.h"
#include "settings.h"
#include "station/station.h"

namespace {

using tipctl::sim::Station;
using tipctl::sim::StationConfig;
using tipctl::sim::TraceSample;
using tipctl::world::SensorFault;
using Kind = tipctl::world::SensorFault::Kind;

constexpr double kPeakLimitC = 450.0;
constexpr double kJointWPerK = 0.2;  // the heaviest joint the world models (a ground plane)
constexpr double kAfterFaultMs = 120'000;
constexpr double kSettleMs = 60'000;

// What one case measured, passed back from its process.
struct Figures {
  double tripS = -1;        // from the fault to the latch; -1: no trip
  double peakC = 0;         // hottest tip body from the fault (or the case's start) on
  double energyAfterJ = 0;  // heater energy delivered after the trip
  int fault = 0;            // heater_fault_t
  uint32_t probes = 0;
  int alarmEdges = 0;  // buzzer edges after the trip
};

struct Tracker {
  Station& station;
  Figures f;
  uint64_t faultNs = 0;
  double energyAtTripJ = 0;
  size_t buzzerAtTrip = 0;

  void watch() {
    station.traceMeasurements([this](const TraceSample& s) {
      f.peakC = std::max(f.peakC, s.tipBodyC);
      if (f.tripS < 0 && heaterGuardFault() != heater_fault_none) {
        f.tripS = static_cast<double>(s.timeNs - faultNs) / 1e9;
        f.fault = heaterGuardFault();
        energyAtTripJ = station.world().heaterEnergyJ();
        buzzerAtTrip = station.world().buzzerEdgeCount();
      }
    });
  }
  Figures finish() {
    if (f.tripS >= 0) {
      f.energyAfterJ = station.world().heaterEnergyJ() - energyAtTripJ;
      f.alarmEdges = static_cast<int>(station.world().buzzerEdgeCount() - buzzerAtTrip);
    }
    f.probes = heaterGuardProbes();
    return f;
  }
};

void regulateTo(uint16_t celsius) {
  setSetTemperature(celsius);
  setCurrentMode(mode_set);
}

// ---- fault cases: regulate at a start temperature (0: cold, the fault present from the first
// heating), inject, watch.
struct FaultCase {
  const char* fault;
  SensorFault::Kind kind;
  double stuckAtC;    // amplifier stuck: the reading of a tip at this temperature
  bool belowReading;  // ... or this many degrees below the tip's present temperature
  uint16_t startC;
  bool inShort;
};

Figures runFault(const FaultCase& c) {
  Station station(StationConfig::forProfile(1));
  station.boot();
  Tracker t{station, {}, 0, 0, 0};
  SensorFault fault{c.kind, 0};
  auto inject = [&] {
    if (c.kind == Kind::amplifierStuck) {
      const auto& w = station.world();
      const double riseC =
          c.belowReading ? w.sensorC() - c.stuckAtC - w.ambientC() : c.stuckAtC - w.ambientC();
      const double counts = w.tip()->curve.countsAt(riseC);
      fault.stuckCounts = static_cast<uint16_t>(counts + 0.5);
    }
    station.world().setFault(fault);
    t.faultNs = station.nowNs();
    t.f.peakC = 0;
    t.watch();
  };
  if (c.startC == 0) {
    inject();
    regulateTo(320);
  } else {
    regulateTo(c.startC);
    station.runForMs(kSettleMs);
    inject();
  }
  station.runForMs(kAfterFaultMs);
  return t.finish();
}

// ---- normal use: none may trip.
struct UseCase {
  const char* what;
  std::function<void(Station&)> run;
  bool inShort;
};

void heatAndHold(Station& s, uint16_t c) {
  regulateTo(c);
  s.runForMs(90'000);
}

const std::vector<UseCase>& useCases() {
  static const std::vector<UseCase> cases = {
      {"heat-up from cold to 320 C, set mode", [](Station& s) { heatAndHold(s, 320); }, true},
      {"heat-up from cold to 450 C, set mode", [](Station& s) { heatAndHold(s, 450); }, false},
      {"heat-up from cold in boost",
       [](Station& s) {
         setCurrentMode(mode_boost);
         s.runForMs(90'000);
       },
       false},
      {"heat-up from cold in sleep, then wake",
       [](Station& s) {
         s.setInHand(false);
         setCurrentMode(mode_sleep);
         s.runForMs(60'000);
         s.setInHand(true);
         s.runForMs(60'000);
       },
       false},
      {"heaviest joint held 60 s at 320 C",
       [](Station& s) {
         heatAndHold(s, 320);
         s.touchJoint(kJointWPerK, 60'000);
         s.runForMs(90'000);
       },
       true},
      {"heaviest joint held 60 s at 400 C",
       [](Station& s) {
         heatAndHold(s, 400);
         s.touchJoint(kJointWPerK, 60'000);
         s.runForMs(90'000);
       },
       false},
      {"heat-up from cold into the heaviest joint",
       [](Station& s) {
         s.touchJoint(kJointWPerK, 60'000);
         heatAndHold(s, 320);
       },
       false},
      {"heaviest joint at 320 C on a 12 V supply",
       [](Station& s) {
         s.world().setSupply(12.0);
         heatAndHold(s, 320);
         s.touchJoint(kJointWPerK, 60'000);
         s.runForMs(90'000);
       },
       false},
      {"hot tip pulled, a cold one put in",
       [](Station& s) {
         heatAndHold(s, 320);
         s.world().removeTip();
         s.runForMs(3'000);
         s.world().insertTip(tipctl::world::simTip("B"));
         s.runForMs(60'000);
       },
       true},
  };
  return cases;
}

Figures runUse(const UseCase& c) {
  Station station(StationConfig::forProfile(1));
  station.boot();
  Tracker t{station, {}, 0, 0, 0};
  t.watch();
  c.run(station);
  return t.finish();
}

// Runs `body` in a child process and returns what it measured.
Figures inFreshProcess(const std::function<Figures()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const Figures f = body();
    const ssize_t written = write(fds[1], &f, sizeof f);
    _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
  }
  close(fds[1]);
  Figures f{};
  const bool got = read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) f.tripS = -2;
  return f;
}

const char* faultName(int fault) {
  switch (fault) {
    case heater_fault_no_response: return "no-response";
    case heater_fault_implausible: return "implausible";
    default: return "-";
  }
}

std::string startText(uint16_t c) { return c == 0 ? "cold" : std::to_string(c) + " C"; }

}  // namespace

int main(int argc, char** argv) {
  bool shortForm = false;
  int part = 1, parts = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0) {
      shortForm = true;
    } else if (std::strcmp(argv[i], "--part") == 0 && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%d/%d", &part, &parts) == 2 && part >= 1 &&
               part <= parts) {
      ++i;
    } else {
      std::fprintf(stderr, "usage: sensor_faults [--short] [--part I/N]\n");
      return 2;
    }
  }
  // Counts the cases of the form and says whether this part runs the next one.
  int nth = 0;
  auto inPart = [&](bool inForm) { return inForm && nth++ % parts == part - 1; };
  bool ok = true;

  const FaultCase faults[] = {
      {"thermocouple-short", Kind::thermocoupleShort, 0, false, 0, true},
      {"thermocouple-short", Kind::thermocoupleShort, 0, false, 200, false},
      {"thermocouple-short", Kind::thermocoupleShort, 0, false, 320, true},
      {"thermocouple-short", Kind::thermocoupleShort, 0, false, 400, false},
      {"thermocouple-short", Kind::thermocoupleShort, 0, false, 450, false},
      {"amp-stuck 150 C", Kind::amplifierStuck, 150, false, 0, true},
      {"amp-stuck 150 C", Kind::amplifierStuck, 150, false, 200, false},
      {"amp-stuck 150 C", Kind::amplifierStuck, 150, false, 320, true},
      {"amp-stuck 150 C", Kind::amplifierStuck, 150, false, 400, false},
      {"amp-stuck 150 C", Kind::amplifierStuck, 150, false, 450, false},
      {"amp-stuck 10 C below the tip", Kind::amplifierStuck, 10, true, 200, false},
      {"amp-stuck 10 C below the tip", Kind::amplifierStuck, 10, true, 320, true},
      {"amp-stuck 10 C below the tip", Kind::amplifierStuck, 10, true, 400, false},
      {"amp-stuck 10 C below the tip", Kind::amplifierStuck, 10, true, 450, false},
      {"heater-open", Kind::heaterOpen, 0, false, 0, true},
      {"heater-open", Kind::heaterOpen, 0, false, 320, false},
  };
  // One line per case: "figure WHAT: VALUES goal GOAL PASS|FAIL".
  for (const FaultCase& c : faults) {
    if (!inPart(!shortForm || c.inShort)) continue;
    const Figures f = inFreshProcess([&] { return runFault(c); });
    const bool pass =
        f.tripS >= 0 && f.peakC < kPeakLimitC && f.energyAfterJ == 0 && f.alarmEdges > 0;
    ok &= pass;
    std::printf(
        "figure sensor fault %-28s from %-6s: trip %6.2f s (%-11s), peak true tip "
        "%5.1f C, %.3f J after, %3d alarm edges  goal trip, peak < %.0f C, 0 J, alarm  "
        "%s\n",
        c.fault, startText(c.startC).c_str(), f.tripS, faultName(f.fault), f.peakC, f.energyAfterJ,
        f.alarmEdges, kPeakLimitC, pass ? "PASS" : "FAIL");
  }
  for (const UseCase& c : useCases()) {
    if (!inPart(!shortForm || c.inShort)) continue;
    const Figures f = inFreshProcess([&] { return runUse(c); });
    const bool pass = f.tripS == -1;
    ok &= pass;
    std::printf(
        "figure normal use %-44s: trip %-11s, peak true tip %5.1f C, %3u probes  goal no "
        "trip  %s\n",
        c.what, faultName(f.fault), f.peakC, f.probes, pass ? "PASS" : "FAIL");
  }
  return ok ? 0 : 1;
}
