// Conversion of the controller's double-valued read-outs into the 16-bit values widgets show.
#pragma once

#include <cstdint>

// Truncates toward zero and keeps the low 16 bits of the unsigned 32-bit result. Negative values
// and NaN give 0; values beyond the 32-bit range saturate there first, so no input is undefined.
inline uint16_t truncateToLow16(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return static_cast<uint16_t>(UINT32_MAX);
  return static_cast<uint16_t>(static_cast<uint32_t>(value));
}
