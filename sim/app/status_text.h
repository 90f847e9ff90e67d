// The status pane beside the panel: what the world and the firmware show, one line each.
#pragma once

#include <string>
#include <vector>

#include "scenario/station_control.h"

namespace tipctl::app {

struct SpeedInfo {
  double wanted = 1.0;  // simulated seconds per wall-clock second asked for; 0: fastest
  double actual = 1.0;  // measured over the last second
};

// The widest status line, in columns: the layouts leave this much room for the pane.
constexpr int kStatusColumns = 32;

// Lines of at most kStatusColumns columns (UTF-8).
std::vector<std::string> statusLines(const scenario::StationStatus& status, const SpeedInfo& speed);

// Text broken at spaces into lines of at most width columns (a longer word is broken where it
// must be); a text that fits is one line.
std::vector<std::string> wrapWords(const std::string& text, size_t width);

// "[#####.....]" with width cells for a fraction 0..1 (clamped).
std::string bar(double fraction, int width);

// "01:23.4" for minutes, seconds and tenths; hours are added in front when needed.
std::string clockText(scenario::Nanoseconds t);

}  // namespace tipctl::app
