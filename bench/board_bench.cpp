// How fast the virtual station runs: simulated seconds per wall-clock second for the booted
// firmware idling, and with the heater regulating near 50 % duty. Prints figures; it is not a test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "iron.h"
#include "station/station.h"

namespace {

using tipctl::sim::Station;
using Clock = std::chrono::steady_clock;

// Runs the station for simSeconds and returns simulated seconds per wall second.
double measure(Station& station, double simSeconds) {
  const auto start = Clock::now();
  station.runForMs(simSeconds * 1000.0);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return simSeconds / wall;
}

// Fraction of time the heater gate was high over a window.
struct DutyWindow {
  explicit DutyWindow(Station& s) : station(s), highNs(s.world().heaterHighNs()), t0(s.nowNs()) {}
  double duty() const {
    return (station.world().heaterHighNs() - highNs) / static_cast<double>(station.nowNs() - t0);
  }
  Station& station;
  double highNs;
  uint64_t t0;
};

}  // namespace

int main(int argc, char** argv) {
  const double simSeconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  Station station;
  station.runForMs(2000);  // boot, splash, first screens

  const DutyWindow idleWindow(station);
  const double idle = measure(station, simSeconds);
  std::printf("board idle (standby, heater off):   %7.0f x real time  (%.0f s simulated, duty %.2f)\n",
              idle, simSeconds, idleWindow.duty());

  // Regulating: set mode at 300 C with a thermal load that keeps the PWM duty near 50 %.
  constexpr double kLoadWPerK = 0.025;
  station.world().setLoad(kLoadWPerK);
  setSetTemperature(300);
  setCurrentMode(mode_set);
  station.runForMs(30'000);  // heat up and settle
  const DutyWindow regulatingWindow(station);
  double compareSum = 0.0;
  uint64_t measurements = 0;
  station.traceMeasurements([&](const tipctl::sim::TraceSample& sample) {
    compareSum += sample.heaterDuty;
    ++measurements;
  });
  const double regulating = measure(station, simSeconds);
  station.traceMeasurements({});
  std::printf(
      "board regulating (set 300 C, load): %7.0f x real time  (%.0f s simulated, PWM duty %.2f, "
      "gate high %.2f of the time, tip %.0f C)\n",
      regulating, simSeconds, measurements ? compareSum / static_cast<double>(measurements) : 0.0,
      regulatingWindow.duty(), station.world().sensorC());
  return 0;
}
