// How fast the virtual station runs: simulated seconds per second for the booted firmware idling,
// and with the heater regulating near 50 % PWM duty. Prints figures; it is not a test.
//   tipctl-board-bench [simulated seconds per window, default 10] [idle|regulating|both]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "iron.h"
#include "station/station.h"

namespace {

using tipctl::sim::Station;
using WallClock = std::chrono::steady_clock;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Speed {
  double perWallSecond;
  double perCpuSecond;
};

// Simulated seconds per wall and per CPU second over consecutive windows of simSeconds: the best
// window (least disturbed by other work on the machine) and the median.
struct Measured {
  Speed best;
  Speed median;
};

constexpr int kWindows = 3;

Measured measure(Station& station, double simSeconds) {
  Speed windows[kWindows];
  for (Speed& w : windows) {
    const auto wall0 = WallClock::now();
    const double cpu0 = cpuSeconds();
    station.runForMs(simSeconds * 1000.0);
    const double wall = std::chrono::duration<double>(WallClock::now() - wall0).count();
    w = {simSeconds / wall, simSeconds / (cpuSeconds() - cpu0)};
  }
  std::sort(std::begin(windows), std::end(windows),
            [](const Speed& a, const Speed& b) { return a.perWallSecond > b.perWallSecond; });
  return {windows[0], windows[kWindows / 2]};
}

// The speed the board is held to, idling and regulating alike.
constexpr int kTargetSpeed = 1500;

void print(const char* what, const Measured& m, double simSeconds) {
  std::printf(
      "%-36s %5.0f x real time best, %5.0f x median (per CPU second %5.0f / %5.0f); %d windows of "
      "%.0f s (target %d x)\n",
      what, m.best.perWallSecond, m.median.perWallSecond, m.best.perCpuSecond,
      m.median.perCpuSecond, kWindows, simSeconds, kTargetSpeed);
}

// Fraction of time the heater gate was high over a window.
struct GateWindow {
  explicit GateWindow(Station& s) : station(s), highNs(s.world().heaterHighNs()), t0(s.nowNs()) {}
  double highFraction() const {
    return (station.world().heaterHighNs() - highNs) / static_cast<double>(station.nowNs() - t0);
  }
  Station& station;
  double highNs;
  uint64_t t0;
};

void idle(Station& station, double simSeconds) {
  print("board idle (standby, heater off):", measure(station, simSeconds), simSeconds);
}

void regulating(Station& station, double simSeconds) {
  // Set mode at 300 C with a thermal load that keeps the PWM duty near 50 %.
  constexpr double kLoadWPerK = 0.025;
  station.world().setLoad(kLoadWPerK);
  setSetTemperature(300);
  setCurrentMode(mode_set);
  station.runForMs(30'000);  // heat up and settle
  const GateWindow gate(station);
  double dutySum = 0.0;
  uint64_t measurements = 0;
  station.traceMeasurements([&](const tipctl::sim::TraceSample& sample) {
    dutySum += sample.heaterDuty;
    ++measurements;
  });
  const Measured speed = measure(station, simSeconds);
  station.traceMeasurements({});
  print("board regulating (set 300 C, load):", speed, simSeconds);
  std::printf("%-36s PWM duty %.2f, gate high %.2f of the time, tip %.0f C\n", "",
              measurements ? dutySum / static_cast<double>(measurements) : 0.0, gate.highFraction(),
              station.world().sensorC());
}

}  // namespace

int main(int argc, char** argv) {
  const double simSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const char* which = argc > 2 ? argv[2] : "both";
  Station station;
  station.runForMs(2000);  // boot, splash, first screens
  if (std::strcmp(which, "regulating") != 0) idle(station, simSeconds);
  if (std::strcmp(which, "idle") != 0) regulating(station, simSeconds);
  return 0;
}
