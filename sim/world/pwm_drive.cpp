// Closed-form level, high time and falling edges of the heater gate's PWM waveform.
#include <cmath>

#include "chip_side.h"

namespace tipctl::world {

namespace {
// High time of the waveform in [origin, origin + x), x >= 0.
double highTimeFromOrigin(const PwmDrive& d, double x) {
  const double periods = std::floor(x / d.periodNs);
  const double phase = x - periods * d.periodNs;
  return periods * d.highNs + std::fmin(phase, d.highNs);
}
}  // namespace

bool PwmDrive::levelAt(double t) const {
  if (constantLow()) return false;
  if (constantHigh()) return true;
  const double x = t - originNs;
  const double phase = x - std::floor(x / periodNs) * periodNs;
  return phase < highNs;
}

double PwmDrive::highTimeBetween(double a, double b) const {
  if (constantLow() || b <= a) return 0.0;
  if (constantHigh()) return b - a;
  return highTimeFromOrigin(*this, b - originNs) - highTimeFromOrigin(*this, a - originNs);
}

double PwmDrive::lastFallingEdge(double t) const {
  if (constantLow() || constantHigh()) return -1.0;
  const double x = t - originNs;
  const double periods = std::floor(x / periodNs);
  double edge = originNs + periods * periodNs + highNs;
  if (edge > t) edge -= periodNs;
  return edge >= originNs ? edge : -1.0;
}

}  // namespace tipctl::world
