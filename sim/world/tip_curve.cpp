// Cubic tip curves through three calibration points, and the catalogue of simulated tips.
#include "tip_curve.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tipctl::world {

namespace {
// Solves the 3x3 system counts(200|300|400) = given for (a, b, c) by Cramer's rule.
std::array<double, 3> solveCubicThrough(double y2, double y3, double y4) {
  const double xs[3] = {200.0, 300.0, 400.0};
  const double ys[3] = {y2, y3, y4};
  double m[3][3];
  for (int i = 0; i < 3; ++i) {
    // There is no constant column, which is what forces every solved curve through 0 counts at 0
    // rise.
    m[i][0] = xs[i];
    m[i][1] = xs[i] * xs[i];
    m[i][2] = xs[i] * xs[i] * xs[i];
  }
  auto det = [](const double(&q)[3][3]) {
    return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
           q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
           q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
  };
  // For these three distinct, nonzero rises the determinant is 4.8e13, so the division below is
  // well defined; a rise of 0 or a repeated one would make it 0.
  const double d = det(m);
  std::array<double, 3> out{};
  for (int col = 0; col < 3; ++col) {
    // Cramer's rule: m with column col replaced by the given counts yields coefficient col.
    double r[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] = j == col ? ys[i] : m[i][j];
    out[col] = det(r) / d;
  }
  return out;
}
}  // namespace

TipCurve TipCurve::through(double at200, double at300, double at400) {
  const auto [a, b, c] = solveCubicThrough(at200, at300, at400);
  TipCurve curve(a, b, c);
  // Slopes are tested at whole degrees, both ends included; the end slopes also govern the
  // straight extensions.
  for (double x = 0.0; x <= kCubicEndC; x += 1.0) {
    if (curve.slopeAt(x) <= 0.0) {
      std::fprintf(stderr, "tip curve %g/%g/%g is not monotonic\n", at200, at300, at400);
      std::abort();
    }
  }
  return curve;
}

// Clamping the rise gives the constant slope of whichever straight extension x lies on.
double TipCurve::slopeAt(double x) const {
  if (x < 0.0) x = 0.0;
  if (x > kCubicEndC) x = kCubicEndC;
  return (3.0 * c_ * x + 2.0 * b_) * x + a_;
}

double TipCurve::countsAt(double x) const {
  if (x < 0.0) return a_ * x;
  // Value and slope both match the cubic at the joint. For B, 600 reads about 3799 with slope
  // 5.19, so 610 reads about 3851.
  if (x > kCubicEndC) return cubic(kCubicEndC) + slopeAt(kCubicEndC) * (x - kCubicEndC);
  return cubic(x);
}

std::span<const SimTip> simTipCatalogue() {
  // Built once on the first call and kept for the program's life, so returned spans, pointers and
  // references stay valid.
  static const std::array<SimTip, 7> tips = {{
      {"DFLT", TipCurve::through(1300, 2000, 3000)},
      {"B", TipCurve::through(1221, 1904, 2586)},
      {"BC2", TipCurve::through(1463, 2313, 3162)},
      {"D24", TipCurve::through(1268, 1932, 3598)},
      {"B-off", TipCurve::through(1150, 1800, 2480)},
      {"010", TipCurve::through(390, 625, 883)},
      {"010-off", TipCurve::through(420, 665, 930)},
  }};
  return tips;
}

const SimTip* simTipThrough(double at200, double at300, double at400) {
  // Absorbs rounding in the solved coefficients: 1221.4 still matches B's 1221, 1222 does not.
  constexpr double kMatchCounts = 0.5;
  for (const SimTip& tip : simTipCatalogue()) {
    if (std::fabs(tip.curve.countsAt(200) - at200) < kMatchCounts &&
        std::fabs(tip.curve.countsAt(300) - at300) < kMatchCounts &&
        std::fabs(tip.curve.countsAt(400) - at400) < kMatchCounts) {
      return &tip;
    }
  }
  return nullptr;
}

const SimTip& simTip(std::string_view name) {
  for (const SimTip& tip : simTipCatalogue())
    if (tip.name == name) return tip;
  // The explicit length is needed because a string_view need not end in a null character.
  std::fprintf(stderr, "unknown simulated tip '%.*s'\n", static_cast<int>(name.size()),
               name.data());
  std::abort();
}

}  // namespace tipctl::world
