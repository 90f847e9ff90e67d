// Plays a parsed scenario against a station: advances simulated time, performs the actions,
// samples the trace and judges the checks.
#pragma once

#include <string>
#include <vector>

#include "parser.h"
#include "scenario.h"
#include "station_control.h"

namespace tipctl::scenario {

// Where the player's outputs go; the app writes files, tests keep them in memory.
class PlayerOutput {
 public:
  virtual ~PlayerOutput() = default;
  // One trace row; events are the steps performed since the previous row ("" if none).
  virtual void sample(const StationStatus& status, const std::string& events) = 0;
  // A picture to keep under name (a relative .png path); false and why if it was not kept.
  virtual bool picture(const std::string& name, const image::MonoImage& panel,
                       std::string& error) = 0;
};

struct PlayerOptions {
  Nanoseconds sampleInterval = 20 * kMillisecond;
};

struct PlayReport {
  std::vector<std::string> failures;  // "file:line: ..." per failed check or output
  int checksPassed = 0;
  Nanoseconds end = 0;  // simulated time at which the run stopped
  bool ok() const { return failures.empty(); }
};

// Names used by "tip select" that the station does not know, as "file:line: ..." errors.
std::vector<std::string> checkTipNames(const Scenario& scenario,
                                       const std::vector<std::string>& known);
// The same errors among the parser's, in line order.
void addTipNameErrors(ParseResult& parsed, const std::vector<std::string>& known);

// Runs the scenario on the station. Step times count from the station's first power-up (time
// zero); steps whose time has already passed when the run starts run at once. The run ends at
// the last step, or later while a "within" check is still waiting.
PlayReport play(const Scenario& scenario, StationControl& station, PlayerOutput& output,
                const PlayerOptions& options = {});

}  // namespace tipctl::scenario
