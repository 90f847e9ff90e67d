// True thermocouple curves of simulated tips: amplifier counts as a function of the temperature
// rise above the cold junction, and a small catalogue of named tips.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tipctl::world {

// counts(x) = a x + b x^2 + c x^3 for a rise x in 0..kCubicEndC (passes through 0 counts at no
// rise); continued as straight lines below 0 and above kCubicEndC, so it is monotonic and smooth
// wherever the cubic's slope stays positive (checked when a curve is made).
class TipCurve {
 public:
  static constexpr double kCubicEndC = 600.0;

  // The curve through the counts at 200, 300 and 400 C rise. Aborts if it is not monotonic.
  static TipCurve through(double at200, double at300, double at400);

  double countsAt(double riseC) const;
  double slopeAt(double riseC) const;

 private:
  TipCurve(double a, double b, double c) : a_(a), b_(b), c_(c) {}
  double cubic(double x) const { return ((c_ * x + b_) * x + a_) * x; }
  double a_, b_, c_;
};

struct SimTip {
  std::string name;
  TipCurve curve;
};

// Named tips. "DFLT", "B", "BC2", "D24" follow the factory calibrations of profile 1 and "010"
// that of profile 2; "B-off" and "010-off" read noticeably fewer/more counts than those
// calibrations say, for calibration tests.
std::span<const SimTip> simTipCatalogue();
// The tip of that name; aborts on an unknown name (a typo in a scenario should not pass).
const SimTip& simTip(std::string_view name);
// The simulated tip whose true curve passes within half a count of the three calibration points,
// or null: the tip a factory calibration was taken from.
const SimTip* simTipThrough(double at200, double at300, double at400);

}  // namespace tipctl::world
