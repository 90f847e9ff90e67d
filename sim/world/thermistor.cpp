// Inverse Steinhart-Hart: 1/T = a + b y + c y^3 with y = ln R, solved by Cardano's formula.
#include "thermistor.h"

#include <cmath>

namespace tipctl::world {

double thermistorOhms(const ThermistorParams& p, double celsius) {
  constexpr double kKelvinOffset = 273.15;
  const double inverseT = 1.0 / (celsius + kKelvinOffset);
  // y^3 + P y + Q = 0
  const double P = p.b / p.c;
  const double Q = (p.a - inverseT) / p.c;
  const double root = std::sqrt(Q * Q / 4.0 + P * P * P / 27.0);
  const double y = std::cbrt(-Q / 2.0 + root) + std::cbrt(-Q / 2.0 - root);
  return std::exp(y);
}

double thermistorCounts(const ThermistorParams& p, double celsius) {
  constexpr double kFullScale = 4096.0;
  const double r = thermistorOhms(p, celsius);
  return kFullScale * r / (r + p.fixedOhms);
}

}  // namespace tipctl::world
