// The sensor-fault sweep on the virtual board: the firmware of the profile this program is built
// for, in this process (a fresh one per case), driven through the same station adapter as
// tipctl-sim.
//   reliability_sensor_faults_pN [--short | --full] [--jobs J] [--part I/N]
// Prints a line per case with its goal and the matrices; exits 1 when a case misses its goal.
#include <cstdio>
#include <memory>

#include "heater_guard.h"
#include "pid.h"
#include "sensor_faults.h"
#include "settings.h"
#include "station/host_station.h"

namespace {

namespace rel = tipctl::reliability;

class BoardBench final : public rel::Bench {
 public:
  explicit BoardBench(uint64_t seed) : station_(config(seed)) {}
  tipctl::scenario::StationControl& station() override { return station_; }
  tipctl::world::World& world() override { return station_.board().world(); }
  int heaterFault() override { return heaterGuardFault(); }
  int probes() override { return static_cast<int>(heaterGuardProbes()); }
  void storePidLimits(double max, double min) override {
    pid_values_t& stored = systemSettings.ironTips[systemSettings.currentTip].PID;
    stored.max = max;
    stored.min = min;
  }

 private:
  static tipctl::sim::HostStationConfig config(uint64_t seed) {
    tipctl::sim::HostStationConfig c;
    c.seed = seed;
    c.profile = TIPCTL_FACTORY_PROFILE;
    c.fresh = true;
    return c;
  }
  tipctl::sim::HostStation station_;
};

}  // namespace

int main(int argc, char** argv) {
  const rel::SweepOptions o = rel::parseSweepOptions(argc, argv);
  if (!o.ok) {
    std::fprintf(stderr, "usage: %s [--short | --full] [--jobs J] [--part I/N]\n", argv[0]);
    return 2;
  }
  return rel::runSweep(false, TIPCTL_FACTORY_PROFILE, o,
                       [](uint64_t seed) { return std::make_unique<BoardBench>(seed); });
}
