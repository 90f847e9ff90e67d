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

  // The gnuplot script for a trace at trace_name (columns as RunOutput writes them), with
  // its duty windows at duty_name; both relative to where gnuplot runs.
  std::string script(const std::string& output, const std::string& title,
                     const std::string& trace_name, const std::string& duty_name) const;
  // The duty windows as gnuplot data: "time mean low high" per line, in percent.
  std::string dutyData() const;

  // The time axis and the top of the temperature axis the plot uses.
  double firstTime() const { return first_s_; }
  double lastTime() const { return last_s_; }
  double temperatureTop() const;

 private:
  struct DutyWindow {
    double mid_s, mean, low, high;
  };
  void closeWindow();

  std::vector<DutyWindow> duty_;
  double window_start_s_ = -1, window_sum_ = 0, window_low_ = 0, window_high_ = 0;
  int window_count_ = 0;
  std::vector<std::pair<double, std::string>> steps_;  // time, what
  std::vector<std::pair<double, std::string>> modes_;  // time, mode entered
  double first_s_ = 0, last_s_ = 0;
  std::vector<std::string> tips_;  // simulated tips in the order used
  double hottest_ = 0;             // of the temperatures that matter
  bool empty_ = true;
};

// A text as a gnuplot single-quoted string, taken literally (no enhanced-text markup).
std::string gnuplotString(const std::string& text);

}  // namespace tipctl::app
