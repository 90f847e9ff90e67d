// Pulse measurements of the heater gate.
#include "vcd/gate_pulses.h"

#include <algorithm>
#include <cmath>

namespace tipctl::vcd::testing {

// Turns a gate waveform's level changes into PWM figures and judges them against an expected
// period and high time. gatePulses pairs each rise with its fall and sorts the lows between pulses
// into ordinary PWM lows and off windows; pwmMismatch then reads only that result, so a test can
// print its text directly.
GatePulses gatePulses(const Signal& gate, uint64_t fromNs, uint64_t toNs, double countNs,
                      double periodCounts) {
  GatePulses p;
  const auto rises = gate.changesTo('1', fromNs, toNs);
  if (rises.empty()) return p;
  p.firstRiseNs = rises.front();
  // Starting at the first rise makes falls[i] the end of the pulse that rises[i] begins.
  const auto falls = gate.changesTo('0', rises.front());
  auto counts = [&](uint64_t from, uint64_t to) {
    return static_cast<double>(to - from) / countNs;
  };
  for (size_t i = 1; i + 1 < rises.size() && i < falls.size(); ++i) {
    const double lowBefore = counts(falls[i - 1], rises[i]);
    const double lowAfter = counts(falls[i], rises[i + 1]);
    // Only the low before a pulse is counted, so a window between two pulses isn't counted twice.
    // At 1284 of 1501 counts the ordinary low is 217, well short of a window.
    if (lowBefore >= periodCounts) ++p.offWindows;
    if (lowBefore >= periodCounts || lowAfter >= periodCounts) continue;
    p.periodCounts.push_back(counts(rises[i], rises[i + 1]));
    p.highCounts.push_back(counts(rises[i], falls[i]));
  }
  uint64_t high = 0;
  for (size_t i = 0; i < gate.levels.size(); ++i) {
    if (gate.levels[i].value != '1') continue;
    const uint64_t end = i + 1 < gate.levels.size() ? gate.levels[i + 1].timeNs : toNs;
    const uint64_t a = std::max(gate.levels[i].timeNs, fromNs), b = std::min(end, toNs);
    // Levels wholly outside the range give b <= a, where the unsigned subtraction would wrap.
    if (b > a) high += b - a;
  }
  p.highShare = static_cast<double>(high) / static_cast<double>(toNs - fromNs);
  return p;
}

std::string pwmMismatch(const GatePulses& p, double periodCounts, double highCounts,
                        double toleranceCounts, size_t minPeriods, int minOffWindows) {
  for (size_t i = 0; i < p.periodCounts.size(); ++i) {
    if (std::fabs(p.periodCounts[i] - periodCounts) > toleranceCounts ||
        std::fabs(p.highCounts[i] - highCounts) > toleranceCounts)
      return "period " + std::to_string(i) + " is " + std::to_string(p.periodCounts[i]) +
             " counts, high for " + std::to_string(p.highCounts[i]);
  }
  if (p.periodCounts.size() < minPeriods)
    return "only " + std::to_string(p.periodCounts.size()) + " whole periods";
  if (p.offWindows < minOffWindows)
    return "only " + std::to_string(p.offWindows) + " heater-off windows";
  return "";
}

}  // namespace tipctl::vcd::testing
