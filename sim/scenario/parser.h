// Reads scenario text into steps, rejecting anything it does not understand with
// "file:line: what is wrong" before anything runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scenario.h"

namespace tipctl::scenario {

// The longest a scenario may run, every step and every check's wait included: about three years
// of simulated time, past any run worth making and far inside the 64-bit nanosecond clock.
constexpr Nanoseconds kLongestScenario = 100'000'000 * kSecond;
// The most text a scenario may have, and the most steps it may make (a slow turn makes one per
// detent): far more than any scenario written by hand or generated for a soak.
constexpr size_t kMaxScenarioBytes = 1 << 20;
constexpr size_t kMaxScenarioSteps = 200'000;

struct ParseResult {
  Scenario scenario;
  std::vector<std::string> errors;  // one "file:line: message" each; empty when accepted
  bool ok() const { return errors.empty(); }
};

// Parses text named fileName; pictures named by "expect panel matches" are read relative to
// baseDir. Text longer than kMaxScenarioBytes is refused whole.
ParseResult parseScenario(std::string_view text, const std::string& fileName,
                          const std::filesystem::path& baseDir);

// Reads and parses the file at path (pictures relative to its folder); a file longer than
// kMaxScenarioBytes is refused after reading no more than that.
ParseResult loadScenario(const std::filesystem::path& path);

// Parses a duration such as "250ms", "1.5s" or "2min" into nanoseconds; false if malformed,
// negative or longer than kLongestScenario.
bool parseDuration(std::string_view text, Nanoseconds& out);

// Formats a time as seconds with millisecond precision: "12.345s".
std::string formatTime(Nanoseconds t);

}  // namespace tipctl::scenario
