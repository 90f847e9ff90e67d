// Power cuts across one settings save: where they fall and what the next boot made of them.
// A cut falls between two flash operations or inside one (part of its bits changed); the boot
// after it must come up with the old record or the new one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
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
inline std::vector<Cut> cutsAcrossASave(uint32_t operations, uint32_t insidePerOperation,
                                        uint64_t seed) {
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

using Bytes = std::vector<uint8_t>;

// The settings store of one firmware over one flash model.
struct StoreUnderTest {
  world::FlashPage& flash;
  // Puts `record` in RAM and saves it; a power cut may end the save early.
  std::function<void(const Bytes& record)> save;
  // Start-up's load of the record; returns what RAM then holds.
  std::function<Bytes()> boot;
};

// What flash holds before the save that is cut.
enum class Start : uint8_t {
  Saved,       // the old record as this store saves it
  Unmarked,    // the old record alone in the settings page, as written before the commit mark
  BackupOnly,  // the old record in the backup page, the settings page refused (a torn save)
};
constexpr std::array<Start, 3> kStarts = {Start::Saved, Start::Unmarked, Start::BackupOnly};

inline const char* startName(Start start) {
  switch (start) {
    case Start::Saved: return "saved by the store";
    case Start::Unmarked: return "written without a commit mark";
    case Start::BackupOnly: return "in the backup page only";
  }
  return "?";
}

inline void storeOld(StoreUnderTest& store, Start start, const Bytes& oldRecord) {
  store.flash.powerUp();
  if (start == Start::Unmarked) {
    store.flash.image().fill(0xFF);
    store.flash.backupImage().fill(0xFF);
    std::copy(oldRecord.begin(), oldRecord.end(), store.flash.image().begin());
    return;
  }
  store.save(oldRecord);
  // Flipping a bit right after the record spoils the settings page's commit mark.
  if (start == Start::BackupOnly) store.flash.image()[oldRecord.size()] ^= 0x01;
}

struct Records {
  Bytes defaults, oldRecord, newRecord;
};

// One cut of a sweep: what the next boot made of it, and a fingerprint of the two pages the cut
// left behind (before that boot looked at them).
struct CutOutcome {
  Cut cut;
  Boot boot;
  uint64_t pagesLeft;
};

struct SweepResult {
  uint32_t operations = 0;  // flash operations of the uncut save
  Tally tally;
  std::vector<CutOutcome> outcomes;  // in the order of cutsAcrossASave
};

// FNV-1a over both pages: equal for equal contents.
inline uint64_t fingerprint(const world::FlashPage& flash) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const auto* page : {&flash.image(), &flash.backupImage()}) {
    for (uint8_t byte : *page) hash = (hash ^ byte) * 0x100000001B3ull;
  }
  return hash;
}

// Cuts a save of the new record over `start` at every instant of cutsAcrossASave and boots
// after each.
inline SweepResult sweepSave(StoreUnderTest& store, Start start, const Records& records,
                             uint32_t insidePerOperation, uint64_t seed) {
  storeOld(store, start, records.oldRecord);
  const auto storedPage = store.flash.image();
  const auto storedBackup = store.flash.backupImage();
  auto restart = [&] {
    store.flash.powerUp();
    store.flash.image() = storedPage;
    store.flash.backupImage() = storedBackup;
  };
  restart();
  const uint32_t before = store.flash.operationCount();
  store.save(records.newRecord);
  const uint32_t operationsPerSave = store.flash.operationCount() - before;

  SweepResult result;
  result.operations = operationsPerSave;
  for (const Cut& cut : cutsAcrossASave(operationsPerSave, insidePerOperation, seed)) {
    restart();
    cut.plan(store.flash);
    store.save(records.newRecord);
    const uint64_t pagesLeft = fingerprint(store.flash);
    store.flash.powerUp();
    const Boot boot =
        classify(store.boot(), records.oldRecord, records.newRecord, records.defaults);
    result.tally.add(boot);
    result.outcomes.push_back({cut, boot, pagesLeft});
  }
  return result;
}

// The same sweep under two seeds: the seed draws the bits a cut inside an erase or a program
// leaves, so it changes the pages such a cut leaves; the record booted changes only where those
// bits decide it.
struct SeedComparison {
  uint32_t insideCuts = 0;      // cuts inside an operation
  uint32_t otherPagesLeft = 0;  // of them, those that left other pages under the second seed
  struct OtherBoot {
    Cut cut;
    Boot first, second;
  };
  std::vector<OtherBoot> otherBoots;
};

inline SeedComparison compareSeeds(const SweepResult& first, const SweepResult& second) {
  SeedComparison c;
  const size_t n = std::min(first.outcomes.size(), second.outcomes.size());
  for (size_t i = 0; i < n; ++i) {
    const CutOutcome& a = first.outcomes[i];
    const CutOutcome& b = second.outcomes[i];
    if (a.cut.inside) {
      ++c.insideCuts;
      if (a.pagesLeft != b.pagesLeft) ++c.otherPagesLeft;
    }
    if (a.boot != b.boot) c.otherBoots.push_back({a.cut, a.boot, b.boot});
  }
  return c;
}

inline const char* bootName(Boot boot) {
  switch (boot) {
    case Boot::Old: return "old";
    case Boot::New: return "new";
    case Boot::Defaults: return "defaults";
    case Boot::Mixed: return "mixed";
  }
  return "?";
}

}  // namespace tipctl::reliability
