// Plot data and script of a run.
#include "trace_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tipctl::app {
namespace {

// Gathers a run's samples into what its plot needs and writes the gnuplot script that draws it.
// add() takes the samples in time order and keeps the time span, tips, mode changes, event marks
// and hottest value, while condensing the heater duty into windows of at least this length. The
// temperature curves are not kept here: the script reads them from the trace by column number, so
// the trace's column order and the script must change together. dutyData() supplies the table for
// the lower plot.
constexpr double kDutyWindowS = 0.1;
// Past this many marks the labels would cover each other: the lines stay, the texts go.
constexpr size_t kMaxLabelledMarks = 40;
// A reading above this is the open input of a removed or missing tip, not a temperature.
constexpr double kHighestRealReadingC = 500;

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

}  // namespace

// In gnuplot's single quotes a backslash has no special meaning and a quote is written twice: it's
// becomes 'it''s'. Line breaks are dropped, because they would end the command in the middle of
// the string.
std::string gnuplotString(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    if (c != '\n' && c != '\r') quoted += c;
  }
  return quoted + "'";
}

void TracePlot::add(const scenario::StationStatus& s, const std::string& events) {
  const double t = static_cast<double>(s.timeNs) / scenario::kSecond;
  // empty_ is tested first because modes_ has no last element before the first sample. The first
  // entry is the starting mode, each later one a change.
  if (empty_ || modes_.back().second != scenario::modeName(s.mode)) {
    modes_.emplace_back(t, scenario::modeName(s.mode));
  }
  if (empty_) firstS_ = t;
  // Only repeats in a row are merged, so changing from A to B and back lists A, B, A.
  if (tips_.empty() || tips_.back() != s.tip) tips_.push_back(s.tip);
  empty_ = false;
  lastS_ = t;
  if (!events.empty()) steps_.emplace_back(t, events);
  hottest_ = std::max({hottest_, s.trueTipC, static_cast<double>(s.setC)});
  if (s.tipPresent && s.readingC <= kHighestRealReadingC) {
    hottest_ = std::max(hottest_, static_cast<double>(s.readingC));
  }
  const double duty = s.duty * 100;
  // A full window is closed before the new sample is counted, so that sample opens the next one.
  // With samples every 10 ms, a window holds about ten of them.
  if (windowStartS_ >= 0 && t - windowStartS_ >= kDutyWindowS) closeWindow();
  if (windowCount_ == 0) {
    windowStartS_ = t;
    windowLow_ = windowHigh_ = duty;
  }
  windowSum_ += duty;
  windowLow_ = std::min(windowLow_, duty);
  windowHigh_ = std::max(windowHigh_, duty);
  ++windowCount_;
}

void TracePlot::closeWindow() {
  // Avoids dividing by zero when no sample has arrived since the last close.
  if (windowCount_ == 0) return;
  duty_.push_back(
      {windowStartS_ + kDutyWindowS / 2, windowSum_ / windowCount_, windowLow_, windowHigh_});
  // The start, low and high are not reset here; add() sets them when it sees a count of 0.
  windowSum_ = 0;
  windowCount_ = 0;
}

double TracePlot::temperatureTop() const {
  constexpr double kStepC = 50;
  // Leaves at least 10 degrees above the hottest value and rounds up to a multiple of 50: 345
  // gives 400, and 391 gives 450.
  return std::max(kStepC, std::ceil((hottest_ + 10) / kStepC) * kStepC);
}

std::string TracePlot::dutyData() const {
  // The last window is usually still open. Closing it in a copy includes it in the data and leaves
  // this object unchanged.
  TracePlot copy = *this;
  copy.closeWindow();
  std::string data;
  for (const DutyWindow& w : copy.duty_) {
    data +=
        number(w.midS) + " " + number(w.mean) + " " + number(w.low) + " " + number(w.high) + "\n";
  }
  return data;
}

std::string TracePlot::script(const std::string& output, const std::string& title,
                              const std::string& traceName, const std::string& dutyName) const {
  const std::string trace = gnuplotString(traceName);
  std::string tips;
  for (const std::string& tip : tips_) tips += (tips.empty() ? "" : ", then ") + tip;
  const std::string heading = tips.empty() ? title : title + ", tip " + tips;
  // The x range is at least 0.001 s wide, so a trace with a single sample does not give gnuplot an
  // empty range.
  std::string s =
      "set terminal pngcairo size 1100,700 font 'DejaVu Sans,10'\n"
      "set output " +
      gnuplotString(output) +
      "\n"
      "set datafile separator ','\n"
      "set grid\n"
      "set multiplot layout 2,1 title " +
      gnuplotString(heading) +
      " noenhanced\n"
      "set lmargin 10\n"
      "set rmargin 22\n"
      "set xrange [" +
      number(firstS_) + ":" + number(std::max(lastS_, firstS_ + 0.001)) + "]\n";
  const bool labelled = steps_.size() <= kMaxLabelledMarks;
  // Arrows and labels draw from one counter, so no tag is used twice and no mark replaces an
  // earlier one.
  int tag = 1;
  for (const auto& [t, what] : steps_) {
    s += "set arrow " + std::to_string(tag++) + " from " + number(t) + ", graph 0 to " + number(t) +
         ", graph 1 nohead lc rgb '#999999' dt 3\n";
    if (labelled) {
      s += "set label " + std::to_string(tag++) + " " + gnuplotString(what) + " at " + number(t) +
           ", graph 0.98 rotate by 90 right front font ',7' tc rgb '#666666' noenhanced\n";
    }
  }
  // Starts at 1 because the first entry is the mode the run began in, not a change.
  for (size_t i = 1; i < modes_.size(); ++i) {
    const auto& [t, mode] = modes_[i];
    s += "set arrow " + std::to_string(tag++) + " from " + number(t) + ", graph 0 to " + number(t) +
         ", graph 1 nohead lc rgb '#9467bd' lw 1.5\n";
    s += "set label " + std::to_string(tag++) + " " + gnuplotString(mode) + " at " + number(t) +
         ", graph 0.02 offset 0.3,0 left front font ',8' tc rgb '#9467bd' noenhanced\n";
  }
  // Column 10 of the trace is tip_present: without a tip the reading becomes NaN, which leaves a
  // gap in the curve. Before the lower plot the labels are removed but the arrows stay, so the
  // marks run through both plots. The separator changes there too, because the duty table is split
  // by spaces; its columns are middle time, mean, low and high, hence 1:3:4 for the band.
  s += "set key outside right top\n"
       "set ylabel 'temperature (C)'\n"
       "set yrange [0:" +
       number(temperatureTop()) +
       "]\n"
       "set format x ''\n"
       "set size 1,0.6\n"
       "set origin 0,0.34\n"
       "plot " +
       trace +
       " using 1:2 skip 1 with lines lw 2 lc rgb '#d62728' title 'tip (true)', \\\n"
       "     " +
       trace +
       " using 1:($10 > 0 ? $3 : NaN) skip 1 with lines lw 1.5 lc rgb '#1f77b4' "
       "title 'reading', \\\n"
       "     " +
       trace +
       " using 1:4 skip 1 with steps lw 1.5 dt 2 lc rgb '#2ca02c' "
       "title 'set point'\n"
       "unset label\n"
       "set datafile separator whitespace\n"
       "set ylabel 'heater power (%)'\n"
       "set xlabel 'time (s)'\n"
       "set format x '%g'\n"
       "set yrange [0:100]\n"
       "set size 1,0.34\n"
       "set origin 0,0\n"
       "plot " +
       gnuplotString(dutyName) +
       " using 1:3:4 with filledcurves lc rgb '#ffbb78' "
       "title 'band', \\\n"
       "     '' using 1:2 with lines lw 1.5 lc rgb '#ff7f0e' title 'mean 100 ms'\n"
       "unset multiplot\n";
  return s;
}

}  // namespace tipctl::app
