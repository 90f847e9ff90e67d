// The heater gate's pulses in a dump, as one measures a PWM on a logic analyzer: the periods
// inside running stretches, and the heater-off windows that part the stretches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vcd/vcd_reader.h"

namespace tipctl::vcd::testing {

struct GatePulses {
  // Rise to next rise and rise to fall, in counts, of every pulse with a whole period on each
  // side (a pulse next to an off window can be cut short by the stop or the counter's
  // resumption).
  std::vector<double> periodCounts;
  std::vector<double> highCounts;
  int offWindows = 0;        // lows of a period or longer
  double highShare = 0;      // of the time in [from, to)
  uint64_t firstRiseNs = 0;  // in [from, to); 0 if none
};

// The pulses of `gate` in [fromNs, toNs), counting in `countNs` steps over `periodCounts`.
GatePulses gatePulses(const Signal& gate, uint64_t fromNs, uint64_t toNs, double countNs,
                      double periodCounts);

// Why the pulses are not a PWM of `periodCounts` high for `highCounts` (each within
// `toleranceCounts`) with at least `minPeriods` whole periods and `minOffWindows` off windows;
// "" if they are.
std::string pwmMismatch(const GatePulses& pulses, double periodCounts, double highCounts,
                        double toleranceCounts, size_t minPeriods, int minOffWindows);

}  // namespace tipctl::vcd::testing
