// Seeded, portable pseudo-random numbers for the world's measurement noise (SplitMix64).
#pragma once

#include <cstdint>

namespace tipctl::world {

class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Triangular noise in (-amplitude, amplitude), most of it near zero: the sum of two uniforms.
  double triangular(double amplitude) {
    const uint64_t r = next();
    const double u1 = static_cast<double>(r >> 40) / static_cast<double>(1ull << 24);
    const double u2 = static_cast<double>(r & 0xFFFFFFull) / static_cast<double>(1ull << 24);
    return (u1 + u2 - 1.0) * amplitude;
  }

 private:
  uint64_t state_;
};

}  // namespace tipctl::world
