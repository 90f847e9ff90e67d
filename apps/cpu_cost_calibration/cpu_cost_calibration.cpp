// Fits the virtual board's CPU cost table (sim/mcu/cpu_cost.h) to the real image on the emulated
// chip, for the factory profile this program is built with. Both stations run the same two
// windows (standby after boot; holding 320 C after a wake): the emulator gives the mean cycles of
// the measurement branch and of the user-interface pass, the virtual board the work it counted in
// the same passes (cold-junction reads, SPI bytes). Two windows give the two unknowns of the
// measurement branch; the user-interface pass is what remains after its reads and its bytes.
#include <cstdio>
#include <string>

#include "emu/emu_station.h"
#include "mcu/cpu_cost.h"
#include "station/station.h"

namespace {

using tipctl::sim::FirmwareRunner;
using tipctl::sim::Station;
using tipctl::sim::Work;

constexpr uint64_t kMs = 1'000'000;
constexpr int kProfile = TIPCTL_FACTORY_PROFILE;
// SPI1 at PCLK2 / 8 = 6 MHz: 8 bits are 64 cycles of the CPU waiting.
constexpr double kCyclesPerSpiByte = 64;

struct Window {
  const char* name;
  uint64_t fromMs;
  uint64_t toMs;
};
constexpr Window kStandby{"standby", 1500, 6000};
constexpr Window kHolding{"holding 320 C", 40000, 55000};
constexpr uint64_t kWakeMs = 6000;

// Per kind of pass: how many, and the mean of a quantity over them.
struct PassMeans {
  double measurementCycles = 0;  // emulator
  double uiCycles = 0;
  double readsPerMeasurement = 0;  // board
  double readsPerUi = 0;
  double spiBytesPerUi = 0;
};

emu::CostStats since(const emu::CostStats& now, const emu::CostStats& then) {
  return {now.count - then.count, now.total - then.total, now.max};
}

PassMeans emulated(const Window& w, PassMeans m) {
  emu::EmuStationConfig config;
  config.profile = kProfile;
  config.fresh = true;
  emu::EmuStation s(config);
  auto passes = [&s](unsigned flags) {
    return s.chip().machine().costs().passes.count(flags)
               ? s.chip().machine().costs().passes.at(flags)
               : emu::CostStats{};
  };
  auto runTo = [&s](uint64_t ms) { s.advanceTo(static_cast<int64_t>(ms * kMs)); };
  if (w.fromMs > kWakeMs) {
    runTo(kWakeMs);
    s.turn(+1);
  }
  runTo(w.fromMs);
  const emu::CostStats measurement0 = passes(1);
  const emu::CostStats ui0 = passes(2);
  runTo(w.toMs);
  m.measurementCycles = since(passes(1), measurement0).mean();
  m.uiCycles = since(passes(2), ui0).mean();
  return m;
}

PassMeans onTheBoard(const Window& w, PassMeans m) {
  Station station(tipctl::sim::StationConfig::forProfile(kProfile));
  uint64_t measurements = 0, uis = 0, measurementReads = 0, uiReads = 0, uiBytes = 0;
  bool counting = false;
  uint64_t readsBefore = 0, bytesBefore = 0;
  station.runner().onPass([&](uint8_t flags) {
    const uint64_t reads = FirmwareRunner::workSeen(Work::kColdJunctionRead) - readsBefore;
    const uint64_t bytes = station.spi().bytes().size() - bytesBefore;
    readsBefore += reads;
    bytesBefore += bytes;
    if (!counting) return;
    if (flags == 1) {
      ++measurements;
      measurementReads += reads;
    } else if (flags == 2) {
      ++uis;
      uiReads += reads;
      uiBytes += bytes;
    }
  });
  station.boot();
  if (w.fromMs > kWakeMs) {
    station.runForMs(static_cast<double>(kWakeMs) - station.nowMs());
    station.turn(+1);
  }
  station.runForMs(static_cast<double>(w.fromMs) - station.nowMs());
  counting = true;
  station.runForMs(static_cast<double>(w.toMs) - station.nowMs());
  m.readsPerMeasurement = static_cast<double>(measurementReads) / static_cast<double>(measurements);
  m.readsPerUi = static_cast<double>(uiReads) / static_cast<double>(uis);
  m.spiBytesPerUi = static_cast<double>(uiBytes) / static_cast<double>(uis);
  return m;
}

}  // namespace

int main() {
  // The work counted per pass is the firmware's own; it does not depend on the table in force.
  PassMeans standby = emulated(kStandby, onTheBoard(kStandby, {}));
  PassMeans holding = emulated(kHolding, onTheBoard(kHolding, {}));
  for (const auto& [w, m] : {std::pair{kStandby, standby}, std::pair{kHolding, holding}}) {
    std::printf(
        "profile %d, %s: measurement branch %.0f cycles with %.2f cold-junction reads; "
        "user-interface pass %.0f cycles with %.2f reads and %.0f SPI bytes\n",
        kProfile, w.name, m.measurementCycles, m.readsPerMeasurement, m.uiCycles, m.readsPerUi,
        m.spiBytesPerUi);
  }
  const double read = (standby.measurementCycles - holding.measurementCycles) /
                      (standby.readsPerMeasurement - holding.readsPerMeasurement);
  const double rest = holding.measurementCycles - holding.readsPerMeasurement * read;
  const double ui =
      holding.uiCycles - holding.readsPerUi * read - holding.spiBytesPerUi * kCyclesPerSpiByte;
  std::printf("| work | cycles |\n|---|---|\n");
  std::printf("| measurement branch, rest | %.0f |\n| cold-junction read | %.0f |\n", rest, read);
  std::printf("| user-interface pass, no SPI | %.0f |\n", ui);
  return 0;
}
