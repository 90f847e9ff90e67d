// The cut sweep on the virtual board: the firmware's settings store saving through the board's
// flash interface, the power cut between operations and inside them, start-up's load after
// each. Prints the outcomes for each starting state and seed; fails unless every boot found the
// old or the new record.
//
//   cut_sweep_board [--inside N] [--seed S]...
//
// N instants inside each operation (default 3). The seed (default 1) draws the bits that a cut
// inside an erase or a program leaves half changed; with more than one --seed the whole sweep
// runs under each and every later seed is compared with the first: how many of the cuts inside
// an operation left other pages, and which cuts booted another record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cut_sweep.h"
#include "mcu/virtual_mcu.h"
#include "settings.h"
#include "station/station.h"

namespace {

namespace rel = tipctl::reliability;

rel::Bytes ramRecord() {
  const auto* p = reinterpret_cast<const uint8_t*>(&systemSettings);
  return rel::Bytes(p, p + sizeof(systemSettings_t));
}

tipctl::sim::Station* board = nullptr;

// Saves as the firmware does, where the firmware runs; a power cut stops the save where it is.
void saveCutOrNot(const rel::Bytes& record) {
  std::memcpy(&systemSettings, record.data(), record.size());
  board->runner().call(saveSettings);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t inside = 3;
  std::vector<uint64_t> seeds;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    if (option == "--inside")
      inside = static_cast<uint32_t>(std::strtoul(argv[k + 1], nullptr, 10));
    if (option == "--seed") seeds.push_back(std::strtoull(argv[k + 1], nullptr, 10));
  }
  if (seeds.empty()) seeds.push_back(1);

  tipctl::sim::Station station(tipctl::sim::StationConfig::forProfile(TIPCTL_FACTORY_PROFILE));
  board = &station;
  station.boot();  // an erased page: start-up stores the factory record
  rel::Records records;
  records.defaults = ramRecord();
  systemSettings.setTemperature = 350;
  systemSettings.currentTip = 0;
  systemSettings.ironTips[0].calADC_At_300 = 2100;
  records.oldRecord = ramRecord();
  systemSettings.setTemperature = 280;
  systemSettings.contrast = 200;  // shares the half-word of the version
  systemSettings.ironTips[9].PID.Kp = 0.5;
  records.newRecord = ramRecord();

  rel::StoreUnderTest store{station.flash(), saveCutOrNot, [] {
                              restoreSettings();
                              return ramRecord();
                            }};
  std::printf(
      "cut sweep, virtual board, profile %d: a cut before each operation of a save and after the "
      "last, and %u inside each operation with the bits it leaves drawn from the seed\n",
      TIPCTL_FACTORY_PROFILE, inside);
  rel::Tally all;
  std::vector<std::vector<rel::SweepResult>> bySeed;
  for (uint64_t seed : seeds) {
    auto& results = bySeed.emplace_back();
    for (rel::Start start : rel::kStarts) {
      const rel::SweepResult& result =
          results.emplace_back(rel::sweepSave(store, start, records, inside, seed));
      std::printf("cut sweep, virtual board, seed %llu, old record %s (%u operations): %s\n",
                  static_cast<unsigned long long>(seed), rel::startName(start), result.operations,
                  result.tally.line().c_str());
      for (size_t b = 0; b < all.boots.size(); ++b) all.boots[b] += result.tally.boots[b];
      for (const rel::CutOutcome& o : result.outcomes) {
        if (o.boot != rel::Boot::Mixed && o.boot != rel::Boot::Defaults) continue;
        std::printf("  cut %s operation %u: %s\n", o.cut.inside ? "inside" : "before",
                    o.cut.operation, rel::bootName(o.boot));
      }
    }
  }
  for (size_t i = 1; i < seeds.size(); ++i) {
    for (size_t s = 0; s < rel::kStarts.size(); ++s) {
      const rel::SeedComparison c = rel::compareSeeds(bySeed[0][s], bySeed[i][s]);
      std::printf(
          "cut sweep, virtual board, seed %llu against seed %llu, old record %s: other pages left "
          "by %u of %u cuts inside an operation; another record booted after %zu cuts\n",
          static_cast<unsigned long long>(seeds[i]), static_cast<unsigned long long>(seeds[0]),
          rel::startName(rel::kStarts[s]), c.otherPagesLeft, c.insideCuts, c.otherBoots.size());
      for (const auto& other : c.otherBoots) {
        std::printf(
            "  cut inside operation %u of %u at %.0f %%: %s with seed %llu, %s with seed %llu\n",
            other.cut.operation + 1, bySeed[0][s].operations, 100 * other.cut.where.progress,
            rel::bootName(other.first), static_cast<unsigned long long>(seeds[0]),
            rel::bootName(other.second), static_cast<unsigned long long>(seeds[i]));
      }
    }
  }
  const bool met = all[rel::Boot::Mixed] == 0 && all[rel::Boot::Defaults] == 0;
  std::printf("cut sweep, virtual board: %s (goal: mixed 0, defaults 0) %s\n", all.line().c_str(),
              met ? "met" : "MISSED");
  return met ? 0 : 1;
}
