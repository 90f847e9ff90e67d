// Status pane text.
#include "status_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tipctl::app {

// Turns a station status and the run's speed into the text lines of the status pane. statusLines
// formats each line in turn, with bar, clockText and speedText supplying the parts that need more
// than one printf field. In bar, a fraction that is not finite counts as 0 and the others are
// clamped to 0..1, so the filled cells cannot run over the closing bracket.
std::string bar(double fraction, int width) {
  double f = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
  // Rounded to the nearest cell: 0.47 of 10 cells fills 5.
  int filled = static_cast<int>(std::lround(f * width));
  std::string text(static_cast<size_t>(width) + 2, '.');
  text.front() = '[';
  text.back() = ']';
  std::fill_n(text.begin() + 1, filled, '#');
  return text;
}

std::string clockText(scenario::Nanoseconds t) {
  // Integer division cuts off and does not round up: 83.49 s gives 834 tenths, shown as 01:23.4.
  long long tenths = t / (scenario::kSecond / 10);
  long long seconds = tenths / 10;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60, tenths % 10);
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld.%lld", seconds / 60, seconds % 60, tenths % 10);
  }
  return text;
}

namespace {

std::string speedText(double x) {
  if (x == 0) return "max";
  char text[32];
  // From 10 up, %.2g could switch to an exponent and show 100 as 1e+02, so whole numbers are
  // printed there; below, two significant digits keep 0.25 readable.
  if (x >= 10) {
    std::snprintf(text, sizeof text, "%.0fx", x);
  } else {
    std::snprintf(text, sizeof text, "%.2gx", x);
  }
  return text;
}

}  // namespace

std::vector<std::string> statusLines(const scenario::StationStatus& s, const SpeedInfo& speed) {
  char line[96];
  std::vector<std::string> lines;
  auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    lines.emplace_back(line);
  };
  add("tip (true)   %6.1f \u00B0C", s.trueTipC);
  add("reading      %4d   \u00B0C", s.readingC);
  add("set          %4d   \u00B0C", s.setC);
  // Delivered power, not the panel's figure: the controller's output drives the heater only
  // between the measurements, for which the sequence switches it off.
  add("delivered    %s %3d %%", bar(s.duty, 10).c_str(),
      static_cast<int>(std::lround(s.duty * 100)));
  // What ends the two resting modes: in standby only the knob does (the stand plays no part); in
  // sleep the iron taken from the stand does, as the knob would.
  const char* wakes = s.mode == scenario::IronMode::standby ? ": turn wakes"
                      : s.mode == scenario::IronMode::sleep ? ": lift wakes"
                                                            : "";
  add("mode         %s%s", scenario::modeName(s.mode), wakes);
  add("buzzer       %s", s.buzzer ? "SOUNDING" : "quiet");
  add("stand        %s", s.inStand ? "resting in stand" : "in the hand");
  add("sim tip      %s%s", s.tip.c_str(), s.tipPresent ? "" : " (removed)");
  add("joint        %s", s.load ? "touching (load)" : "-");
  add("time         %s", clockText(s.timeNs).c_str());
  add("speed        %s (now %s)", speedText(speed.wanted).c_str(), speedText(speed.actual).c_str());
  return lines;
}

std::vector<std::string> wrapWords(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    while (word.size() > width) {  // a word longer than a line (a long path)
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace tipctl::app
