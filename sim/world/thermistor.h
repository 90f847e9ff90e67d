// The cold-junction thermistor on its divider: resistance from temperature (Steinhart-Hart) and
// the counts the ADC reads.
#pragma once

#include <cstdint>

namespace tipctl::world {

struct ThermistorParams {
  // Steinhart-Hart coefficients (resistance in ohms, temperature in kelvin).
  double a = 0.001129148;
  double b = 0.000234125;
  double c = 8.76741e-8;
  // Fixed resistor of the divider; the ADC reads 4096 * R / (R + fixed).
  double fixedOhms = 1013.0;
};

// Thermistor resistance at `celsius`.
double thermistorOhms(const ThermistorParams& p, double celsius);
// ADC counts of the divider at `celsius` (25 C reads about 3719), before noise.
double thermistorCounts(const ThermistorParams& p, double celsius);

}  // namespace tipctl::world
