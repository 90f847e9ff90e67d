// Seeded, portable pseudo-random numbers (SplitMix64): a stream for draws whose order is fixed
// (the bits of a flash operation cut short), and keyed noise for the world's measurements.
#pragma once

#include <cstdint>

namespace tipctl::world {

inline constexpr uint64_t kSplitMixGamma = 0x9E3779B97F4A7C15ull;

// SplitMix64's output function: a well-mixed 64-bit value of z.
constexpr uint64_t splitMix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Triangular noise in (-amplitude, amplitude), most of it near zero, from one 64-bit draw: the
// sum of two uniforms (its two halves), centred, times triangularScale(amplitude).
constexpr double triangularScale(double amplitude) { return amplitude / 4294967296.0; }
constexpr double triangularScaled(uint64_t draw, double scale) {
  const int64_t sum = static_cast<int64_t>(draw >> 32) +
                      static_cast<int64_t>(draw & 0xFFFFFFFFull) -
                      static_cast<int64_t>(0xFFFFFFFFull);
  return static_cast<double>(sum) * scale;
}
constexpr double triangularFrom(uint64_t draw, double amplitude) {
  return triangularScaled(draw, triangularScale(amplitude));
}

// The SplitMix64 stream of a seed, one draw after the other.
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed) {}

  uint64_t next() { return splitMix64(state_ += kSplitMixGamma); }
  double triangular(double amplitude) { return triangularFrom(next(), amplitude); }

 private:
  uint64_t state_;
};

// Noise that belongs to what it is drawn for: the draw for key k is the (k+1)-th draw of the
// seed's stream, computed directly. A measurement keyed by its input and its instant therefore
// reads the same whenever, in whatever order and however often it is taken.
class KeyedNoise {
 public:
  explicit KeyedNoise(uint64_t seed) : seed_(seed) {}

  uint64_t draw(uint64_t key) const { return splitMix64(seed_ + (key + 1) * kSplitMixGamma); }
  double triangular(double amplitude, uint64_t key) const {
    return triangularFrom(draw(key), amplitude);
  }
  // The same with the amplitude's scale worked out beforehand (triangularScale).
  double triangularScaled(double scale, uint64_t key) const {
    return world::triangularScaled(draw(key), scale);
  }

 private:
  uint64_t seed_;
};

}  // namespace tipctl::world
