// The cut sweep on the virtual board: the firmware's settings store saving through the board's
// flash interface, the power cut between operations and inside them, start-up's load after
// each. Prints the outcomes for each starting state; fails unless every boot found the old or
// the new record.
//
//   cut_sweep_board [--inside N] [--seed S]
//
// N instants inside each operation (default 3), S the seed of the bits they leave.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

void saveCutOrNot(const rel::Bytes& record) {
  std::memcpy(&systemSettings, record.data(), record.size());
  try {
    saveSettings();
  } catch (const tipctl::sim::PowerCutUnwind&) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t inside = 3;
  uint64_t seed = 1;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    if (option == "--inside")
      inside = static_cast<uint32_t>(std::strtoul(argv[k + 1], nullptr, 10));
    if (option == "--seed") seed = std::strtoull(argv[k + 1], nullptr, 10);
  }

  tipctl::sim::Station station(tipctl::sim::StationConfig::forProfile(TIPCTL_FACTORY_PROFILE));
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
  rel::Tally all;
  for (rel::Start start : rel::kStarts) {
    const rel::SweepResult result = rel::sweepSave(store, start, records, inside, seed);
    std::printf("cut sweep, virtual board, old record %s: %s\n", rel::startName(start),
                result.tally.line().c_str());
    for (size_t b = 0; b < all.boots.size(); ++b) all.boots[b] += result.tally.boots[b];
    for (const auto& [cut, boot] : result.mixedOrDefaults) {
      std::printf("  cut %s operation %u: %s\n", cut.inside ? "inside" : "before", cut.operation,
                  boot == rel::Boot::Mixed ? "mixed" : "defaults");
    }
  }
  const bool met = all[rel::Boot::Mixed] == 0 && all[rel::Boot::Defaults] == 0;
  std::printf("cut sweep, virtual board: %s (goal: mixed 0, defaults 0) %s\n", all.line().c_str(),
              met ? "met" : "MISSED");
  return met ? 0 : 1;
}
