// Bit-by-bit effect of a flash operation that the power cut short.
#include "nor_cells.h"

#include "noise.h"

namespace tipctl::world {
namespace {

class BitDraw {
 public:
  explicit BitDraw(const PartialOperation& cut) : noise_(cut.seed), progress_(cut.progress) {}
  // Whether one more bit due to change had changed when the power failed.
  bool changed() {
    constexpr double kScale = 1.0 / 9007199254740992.0;  // 2^-53
    return static_cast<double>(noise_.next() >> 11) * kScale < progress_;
  }

 private:
  Noise noise_;
  double progress_;
};

}  // namespace

uint16_t programCutShort(uint16_t cell, uint16_t value, const PartialOperation& cut) {
  BitDraw draw(cut);
  const uint16_t toClear = cell & static_cast<uint16_t>(~value);
  uint16_t cleared = 0;
  for (uint16_t bit = 1; bit != 0; bit = static_cast<uint16_t>(bit << 1)) {
    if ((toClear & bit) != 0 && draw.changed()) cleared |= bit;
  }
  return cell & static_cast<uint16_t>(~cleared);
}

void eraseCutShort(std::span<uint8_t> cells, const PartialOperation& cut) {
  BitDraw draw(cut);
  for (uint8_t& cell : cells) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      const auto mask = static_cast<uint8_t>(1u << bit);
      if ((cell & mask) == 0 && draw.changed()) cell |= mask;
    }
  }
}

}  // namespace tipctl::world
