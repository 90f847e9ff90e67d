// The sensor-fault sweep on the emulated chip: the real image of a profile (after make firmware),
// in the same world and through the same steps as on the virtual board.
//   reliability_sensor_faults_emu --profile P [--short | --full] [--jobs J] [--part I/N]
// Prints a line per case with its goal and the matrices; exits 1 when a case misses its goal,
// 77 when the image has not been built.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "emu/emu_station.h"
#include "sensor_faults.h"
#include "settings.h"

namespace {

namespace rel = tipctl::reliability;
namespace emu = tipctl::emu;

class EmuBench final : public rel::Bench {
 public:
  EmuBench(int profile, uint64_t seed) : station_(config(profile, seed)) {}
  tipctl::scenario::StationControl& station() override { return station_; }
  tipctl::world::World& world() override { return station_.world(); }
  int heaterFault() override { return station_.heaterFault(); }
  int probes() override { return -1; }
  // The selected tip's record in the firmware's RAM, byte for byte as the chip holds it.
  void storePidLimits(double max, double min) override {
    auto& cpu = station_.chip().machine().cpu();
    const uint32_t record = station_.image().symbol("systemSettings")->address;
    uint8_t tip = 0;
    cpu.readMemory(record + offsetof(systemSettings_t, currentTip), &tip, 1);
    const uint32_t pid = record + offsetof(systemSettings_t, ironTips) + tip * sizeof(tipData) +
                         offsetof(tipData, PID);
    cpu.writeMemory(pid + offsetof(pid_values_t, max), &max, sizeof max);
    cpu.writeMemory(pid + offsetof(pid_values_t, min), &min, sizeof min);
  }

 private:
  static emu::EmuStationConfig config(int profile, uint64_t seed) {
    emu::EmuStationConfig c;
    c.seed = seed;
    c.profile = profile;
    c.fresh = true;
    return c;
  }
  emu::EmuStation station_;
};

}  // namespace

int main(int argc, char** argv) {
  const rel::SweepOptions o = rel::parseSweepOptions(argc, argv);
  if (!o.ok) {
    std::fprintf(stderr, "usage: %s --profile P [--short | --full] [--jobs J] [--part I/N]\n",
                 argv[0]);
    return 2;
  }
  if (!std::filesystem::exists(emu::defaultImagePath(o.profile))) {
    std::printf("no image at %s (make firmware)\n", emu::defaultImagePath(o.profile).c_str());
    return 77;
  }
  return rel::runSweep(true, o.profile, o,
                       [&](uint64_t seed) { return std::make_unique<EmuBench>(o.profile, seed); });
}
