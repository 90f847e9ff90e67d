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

  // Triangular noise in (-amplitude, amplitude), most of it near zero: the sum of two uniforms
  // (the two halves of one draw), centred.
  double triangular(double amplitude) {
    constexpr double kScale = 1.0 / 4294967296.0;  // 2^-32
    const uint64_t r = next();
    const int64_t sum = static_cast<int64_t>(r >> 32) + static_cast<int64_t>(r & 0xFFFFFFFFull) -
                        static_cast<int64_t>(0xFFFFFFFFull);
    return static_cast<double>(sum) * (kScale * amplitude);
  }

 private:
  uint64_t state_;
};

}  // namespace tipctl::world
