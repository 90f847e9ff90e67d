// Reads scenario text into steps, rejecting anything it does not understand with
// "file:line: what is wrong" before anything runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scenario.h"

namespace tipctl::scenario {

struct ParseResult {
  Scenario scenario;
  std::vector<std::string> errors;  // one "file:line: message" each; empty when accepted
  bool ok() const { return errors.empty(); }
};

// Parses text named fileName; pictures named by "expect panel matches" are read relative to
// baseDir.
ParseResult parseScenario(std::string_view text, const std::string& fileName,
                          const std::filesystem::path& baseDir);

// Reads and parses the file at path (pictures relative to its folder).
ParseResult loadScenario(const std::filesystem::path& path);

// Parses a duration such as "250ms", "1.5s" or "2min" into nanoseconds; false if malformed
// or negative.
bool parseDuration(std::string_view text, Nanoseconds& out);

// Formats a time as seconds with millisecond precision: "12.345s".
std::string formatTime(Nanoseconds t);

}  // namespace tipctl::scenario
