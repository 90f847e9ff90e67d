// The scenario reader: any text is accepted or refused line by line. Refusals name the file and
// the line; what is accepted is in time order, within the longest run (every check's wait
// included) and within the most steps a scenario may make. Pictures named by "expect panel
// matches" are looked for in a folder that does not exist.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "scenario/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tipctl::scenario;
  using tipctl::fuzz::require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParseResult parsed = parseScenario(text, "fuzz.scn", "/nonexistent-fuzz-pictures");
  for (const std::string& error : parsed.errors) {
    require(error.rfind("fuzz.scn:", 0) == 0, "an error without the file's name: " + error);
  }
  if (!parsed.ok()) return 0;
  const auto& steps = parsed.scenario.steps;
  require(steps.size() <= kMaxScenarioSteps, "too many steps accepted");
  Nanoseconds previous = 0;
  for (const Step& step : steps) {
    require(step.at >= previous, "steps out of time order at line " + std::to_string(step.line));
    require(step.at <= kLongestScenario, "a step past the longest run");
    require(step.check.within >= 0 && step.check.within <= kLongestScenario - step.at,
            "a check waiting past the longest run");
    require(formatTime(step.at).find('-') == std::string::npos, "a negative time");
    previous = step.at;
  }
  return 0;
}
