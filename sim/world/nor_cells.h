// NOR flash cells caught by a power cut part way through an operation. Programming clears bits
// (1 to 0) and erasing returns them to 1, each bit on its own: a cut leaves the bits that had
// already changed changed and the others as they were.
#pragma once

#include <cstdint>
#include <span>

namespace tipctl::world {

// Where inside an operation the power fails: `progress` is the chance that any one bit due to
// change had changed by then (0: none yet, 1: all); `seed` picks which bits.
struct PartialOperation {
  double progress = 0.5;
  uint64_t seed = 1;
};

// A half-word program of `value` over `cell` cut short: a part of the bits `value` clears.
uint16_t programCutShort(uint16_t cell, uint16_t value, const PartialOperation& cut);

// An erase cut short: a part of the cleared bits of `cells` is back to 1.
void eraseCutShort(std::span<uint8_t> cells, const PartialOperation& cut);

}  // namespace tipctl::world
