// The station program's front end, shared by every kind of station (the virtual board, the
// emulated chip): command line, interactive terminal and headless scenario runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scenario/station_control.h"

namespace CLI {
class App;
}

namespace tipctl::app {

// The range of --speed (simulated seconds per wall-clock second); beyond it lies no useful run, and
// far below it the pacing's wall-clock times would not fit a clock.
constexpr double kMinSpeed = 1e-3;
constexpr double kMaxSpeed = 1e6;

struct SimOptions {
  int profile = 1;              // factory profile of the firmware: 1 or 2
  std::filesystem::path flash;  // settings page file
  bool fresh = false;           // start from an erased page
  uint64_t seed = 1;            // world noise
  uint32_t startTick = 0;       // the firmware's HAL tick at power-up, ms
  double speed = -1;            // simulated s per wall-clock s; < 0: mode's default; 0: fastest
  std::string tip;              // simulated tip; empty: the station's default
  std::filesystem::path out;    // output folder
  // Value-change dump of the pins; empty: none. The station writes it under this name; the
  // front end hands it a temporary one and puts the file in place once the station has finished.
  std::filesystem::path vcd;
  std::string vcdPins;  // which pins the dump shows (vcd::parsePinList); empty: all
};

// What the front end needs of a kind of station.
struct StationBackend {
  // "" for the virtual board; another kind of station names its own default page and output
  // folders with this ("emu"), so that the two never share them.
  std::string kind;
  // The simulated tips it knows (for --tip and "tip select"), without starting anything.
  std::function<std::vector<std::string>()> tipNames;
  // Why these options cannot start a station (empty if they can), asked before anything runs;
  // a refusal ends the program as bad options. It may settle what the station knows better than
  // a default (the emulator takes the profile its image was built for). Unset: every option set
  // can start.
  std::function<std::string(SimOptions&)> refusal;
  // Starts a station booted with these options; throws std::runtime_error if it cannot.
  std::function<std::unique_ptr<scenario::StationControl>(const SimOptions&)> start;
  // What the program is, first line of --help (empty: the virtual station's).
  std::string description;
  // Adds the kind's own options to the command line; they are parsed before `start` runs.
  std::function<void(CLI::App&)> addOptions;
};

// Exit codes.
enum ExitCode : int {
  kExitOk = 0,
  kExitChecksFailed = 1,  // the scenario ran, but a check failed
  kExitUsage = 2,         // bad options or a rejected scenario: nothing ran
  kExitFailure = 3,       // the station or an output failed
  kExitInterrupted = 130,
};

// The whole program: parses argv and runs the interactive mode (on a terminal), a scenario
// ("run FILE"), or, off a terminal with no command, the demo scenario.
int stationAppMain(int argc, char** argv, const std::string& programName,
                   const StationBackend& backend, const std::filesystem::path& demoScenario);

// Headless: runs the scenario at path and writes its outputs into options.out.
int runScenarioFile(const std::filesystem::path& path, const SimOptions& options,
                    const StationBackend& backend);

// "demo.scn: profile 1, seed 1": what a plot's title says of its run (the plot adds the tip).
std::string plotTitle(const std::string& what, const SimOptions& options);

// Interactive terminal mode.
int runInteractive(const SimOptions& options, const StationBackend& backend);

}  // namespace tipctl::app
