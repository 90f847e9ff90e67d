// The instants of a periodic source in exact integer arithmetic, so that nothing drifts however
// long it runs: start + floor(n * cyclesPerStep * 1e9 / clockHz) for n = 1, 2, ... Each step
// carries the quotient and the remainder on instead of dividing (a division of 128 bits per
// tick is a call into the run-time library, slowest in WebAssembly).
#pragma once

#include <cstdint>

namespace tipctl::sim {

class ExactSteps {
 public:
  ExactSteps() = default;
  // Steps of cyclesPerStep clock cycles (at most 2^34: the product with 1e9 fits 64 bits) from
  // startNs, standing at step n.
  ExactSteps(uint64_t startNs, uint64_t cyclesPerStep, uint64_t clockHz, uint64_t n = 0)
      : startNs_(startNs), cycles_(cyclesPerStep), hz_(clockHz) {
    const uint64_t perStep = cyclesPerStep * kNsPerS;
    stepQ_ = perStep / clockHz;
    stepR_ = perStep % clockHz;
    const unsigned __int128 total = static_cast<unsigned __int128>(n) * perStep;
    q_ = static_cast<uint64_t>(total / clockHz);
    r_ = static_cast<uint64_t>(total % clockHz);
  }

  // Whether these are the steps of that period and clock.
  bool sameAs(uint64_t cyclesPerStep, uint64_t clockHz) const {
    return cycles_ == cyclesPerStep && hz_ == clockHz;
  }
  // The instant of the next step (step n + 1 after a start at step n).
  uint64_t next() {
    q_ += stepQ_;
    r_ += stepR_;
    if (r_ >= hz_) {
      r_ -= hz_;
      ++q_;
    }
    return startNs_ + q_;
  }

 private:
  static constexpr uint64_t kNsPerS = 1'000'000'000ull;
  uint64_t startNs_ = 0;
  uint64_t cycles_ = 0;
  uint64_t hz_ = 1;
  uint64_t stepQ_ = 0;
  uint64_t stepR_ = 0;
  uint64_t q_ = 0;
  uint64_t r_ = 0;
};

}  // namespace tipctl::sim
