// The plot of a run, gathered while its trace is written: temperatures above, the heater's
// delivered power below (its mean over 100 ms with the band from lowest to highest), the
// steps and the mode changes marked on both, the time axis ending at the data and the
// temperature axis sized by what matters (not by a removed tip's open input).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "scenario/station_control.h"

namespace tipctl::app {

class TracePlot {
 public:
  // One trace row; events are the steps performed since the previous row.
  void add(const scenario::StationStatus& status, const std::string& events);

  // The gnuplot script for a trace at traceName (columns as RunOutput writes them), with
  // its duty windows at dutyName; both relative to where gnuplot runs.
  std::string script(const std::string& output, const std::string& title,
                     const std::string& traceName, const std::string& dutyName) const;
  // The duty windows as gnuplot data: "time mean low high" per line, in percent.
  std::string dutyData() const;

  // The time axis and the top of the temperature axis the plot uses.
  double firstTime() const { return firstS_; }
  double lastTime() const { return lastS_; }
  double temperatureTop() const;

 private:
  struct DutyWindow {
    double midS, mean, low, high;
  };
  void closeWindow();

  std::vector<DutyWindow> duty_;
  double windowStartS_ = -1, windowSum_ = 0, windowLow_ = 0, windowHigh_ = 0;
  int windowCount_ = 0;
  std::vector<std::pair<double, std::string>> steps_;  // time, what
  std::vector<std::pair<double, std::string>> modes_;  // time, mode entered
  double firstS_ = 0, lastS_ = 0;
  std::vector<std::string> tips_;  // simulated tips in the order used
  double hottest_ = 0;             // of the temperatures that matter
  bool empty_ = true;
};

// A text as a gnuplot single-quoted string, taken literally (no enhanced-text markup).
std::string gnuplotString(const std::string& text);

}  // namespace tipctl::app
