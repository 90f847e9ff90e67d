// Power cuts across one settings save: where they fall and what the next boot made of them.
// A cut falls between two flash operations or inside one (part of its bits changed); the boot
// after it must come up with the old record or the new one.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "world/flash_page.h"
#include "world/noise.h"

namespace tipctl::reliability {

struct Cut {
  uint32_t operation;  // operations completed before the cut
  bool inside;         // the cut falls inside operation `operation` (else before it)
  world::PartialOperation where;

  void plan(world::FlashPage& flash) const {
    if (inside) {
      flash.cutPowerInside(operation, where);
    } else {
      flash.cutPowerAfter(operation);
    }
  }
};

// Every instant between the `operations` of a save (and after the last), and `insidePerOperation`
// instants inside each, spread from the start of the operation to its end, with bits drawn from
// `seed`.
inline std::vector<Cut> cutsAcrossASave(uint32_t operations, uint32_t insidePerOperation, uint64_t seed) {
  std::vector<Cut> cuts;
  world::Noise draw(seed);
  for (uint32_t n = 0; n <= operations; ++n) {
    cuts.push_back({n, false, {}});
    if (n == operations) break;
    for (uint32_t k = 0; k < insidePerOperation; ++k) {
      const double progress = (k + 0.5) / insidePerOperation;
      cuts.push_back({n, true, {progress, draw.next()}});
    }
  }
  return cuts;
}

enum class Boot : uint8_t { Old, New, Defaults, Mixed };

template <typename Record>
Boot classify(const Record& booted, const Record& oldRecord, const Record& newRecord,
              const Record& defaults) {
  if (booted == oldRecord) return Boot::Old;
  if (booted == newRecord) return Boot::New;
  if (booted == defaults) return Boot::Defaults;
  return Boot::Mixed;
}

struct Tally {
  std::array<uint32_t, 4> boots{};
  uint32_t total() const { return boots[0] + boots[1] + boots[2] + boots[3]; }
  uint32_t operator[](Boot b) const { return boots[static_cast<size_t>(b)]; }
  void add(Boot b) { ++boots[static_cast<size_t>(b)]; }
  // "cuts 1234: old 600, new 634, defaults 0, mixed 0"
  std::string line() const {
    char text[160];
    std::snprintf(text, sizeof text, "cuts %u: old %u, new %u, defaults %u, mixed %u", total(),
                  boots[0], boots[1], boots[2], boots[3]);
    return text;
  }
};

}  // namespace tipctl::reliability
