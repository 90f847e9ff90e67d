// The sensor-fault sweep of the heater guard, shared by the virtual board and the emulated chip:
// every fault the world can inject, struck in every start state (cold, set at 100, 320 and 450 C,
// boost, sleep, standby, AUTO, calibration, stored output limits), and the normal use that must
// never trip. A case is played through the scenario interface, as a person and the world would,
// so that both chip models run the same steps; each case runs in a process of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scenario/station_control.h"
#include "world/world.h"

namespace tipctl::reliability {

// What a case needs of a station beyond the scenario interface.
class Bench {
 public:
  virtual ~Bench() = default;
  virtual scenario::StationControl& station() = 0;
  virtual world::World& world() = 0;
  // The heater fault the firmware has latched (heater_fault_t; 0: none).
  virtual int heaterFault() = 0;
  // Probes the guard has started (-1: this model cannot tell).
  virtual int probes() = 0;
  // Stores output limits in the selected tip's record and brings them into force, as a restored
  // record would (each model in its own way; see the programs).
  virtual void storePidLimits(double max, double min) = 0;
};

enum class Form { shortForm, longForm, fullForm };

// One line of the figures, passed back from a case's process.
struct Outcome {
  double tripS = -1;        // from the fault (a cold start: from the wake) to the latch; -1 none
  int cause = 0;            // heater_fault_t
  double peakC = 0;         // hottest true tip from the fault on
  double goalC = 0;         // the most the true tip may reach
  double energyAfterJ = 0;  // heater energy after the latch
  bool alarm = false;       // the buzzer sounded after the latch
  int notice = -1;          // the panel showed the notice of the cause: 1, or not: 0 (-1: no trip)
  bool readsOpen = false;   // the reading sat at the open input's level: held off as a pulled tip
  int probes = -1;
  bool ran = false;
};

struct FaultCase {
  std::string start;  // a start state's name
  std::string fault;  // a fault's name, or "none"
};

struct UseCase {
  std::string name;
  uint64_t seed = 1;  // of the world's noise
};

// The cases of a form. The emulated chip's long form strikes every fault in fewer start states
// (cold, set at 320 and 450 C, sleep, AUTO): its runs take about 60 times as long.
std::vector<FaultCase> faultCases(Form form, bool emulated);
// Normal use: the long form on the board plays each with three seeds of the world's noise.
std::vector<UseCase> useCases(Form form, bool emulated);

// Plays a case on a freshly booted station.
Outcome runFault(Bench& bench, int profile, const FaultCase& c, bool trace);
Outcome runUse(Bench& bench, int profile, const UseCase& c);

// Whether an outcome meets its goal: a fault latches (or reads open and gets no heat) with the
// alarm and the notice, no heat after, the true tip below its goal; normal use never trips.
bool faultMet(const Outcome& o);
bool useMet(const Outcome& o);

// "--short", "--full", "--jobs N", "--profile P", "--trace 'START|FAULT'": the programs' common
// options (--trace plays one case in the program's own process and prints a line a second).
struct SweepOptions {
  Form form = Form::longForm;
  int jobs = 1;
  int profile = 1;
  std::string trace;
  // --part I/N: every N-th case from the I-th (make test runs the parts side by side).
  int part = 1, parts = 1;
  bool ok = true;
};
SweepOptions parseSweepOptions(int argc, char** argv);

// Runs every case of the options' form in processes of their own (`jobs` at a time), each on a
// station `makeBench` boots, prints a line per case and the matrices, and returns the exit
// status.
int runSweep(bool emulated, int profile, const SweepOptions& options,
             const std::function<std::unique_ptr<Bench>(uint64_t seed)>& makeBench);

}  // namespace tipctl::reliability
