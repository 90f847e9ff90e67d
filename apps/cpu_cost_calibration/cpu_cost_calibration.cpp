// Fits the virtual board's CPU cost table (sim/mcu/cpu_cost.h) to the real image on the emulated
// chip, for the factory profile this program is built with. Both stations run the same windows
// from power-up: the emulator gives the mean cycles of the measurement branch and of the
// user-interface pass (interrupts excluded), the virtual board the work it counted in the same
// passes (cold-junction reads, pixels written, characters drawn, SPI bytes).
//  - The measurement branch: standby (a set point search of many reads) against holding 320 C
//    gives the cost of a read and the branch's rest.
//  - The user-interface pass: the pass that changes to the main screen (the whole buffer cleared
//    once more) against standby gives a pixel written, standby then a character drawn, once the
//    reads and the bytes are taken off. The splash (a bitmap, no characters) and holding 320 C
//    are printed as checks of the fit; the splash's part is taken from passes that also measured.
#include <array>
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
constexpr unsigned kMeasurement = 1, kUi = 2, kBoth = 3;

struct Window {
  const char* name;
  uint64_t fromMs;
  uint64_t toMs;
};
constexpr uint64_t kWakeMs = 6000;
constexpr Window kSplash{"splash", 300, 1200};
constexpr Window kScreenChange{"change to the main screen", 1200, 1400};
constexpr Window kStandby{"standby", 1500, 6000};
constexpr Window kHolding{"holding 320 C", 40000, 55000};

// What a user-interface pass did on the board, on the mean.
struct UiWork {
  double reads = 0;
  double pixels = 0;
  double bitmapPixels = 0;
  double characters = 0;
  double spiBytes = 0;
};

struct PassMeans {
  double measurementCycles = 0;  // emulator
  double uiCycles = 0;
  // The chip drew only in passes that also measured (the splash): uiCycles holds their whole
  // cost until the measurement is taken off.
  bool uiWithMeasurement = false;
  double readsPerMeasurement = 0;  // board
  UiWork ui;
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
  const emu::CostStats measurement0 = passes(kMeasurement);
  const emu::CostStats ui0 = passes(kUi);
  const emu::CostStats both0 = passes(kBoth);
  runTo(w.toMs);
  m.measurementCycles = since(passes(kMeasurement), measurement0).mean();
  const emu::CostStats ui = since(passes(kUi), ui0);
  m.uiWithMeasurement = ui.count == 0;
  m.uiCycles = m.uiWithMeasurement ? since(passes(kBoth), both0).mean() : ui.mean();
  return m;
}

PassMeans onTheBoard(const Window& w, PassMeans m) {
  Station station(tipctl::sim::StationConfig::forProfile(kProfile));
  constexpr std::array kCounted{Work::kColdJunctionRead, Work::kPixel, Work::kBitmapPixel,
                                Work::kCharacter};
  std::array<uint64_t, 4> passes{};
  std::array<std::array<uint64_t, kCounted.size() + 1>, 4> sums{};
  std::array<uint64_t, kCounted.size() + 1> before{};
  bool counting = false;
  station.runner().onPass([&](uint8_t flags) {
    std::array<uint64_t, kCounted.size() + 1> now{};
    for (size_t i = 0; i < kCounted.size(); ++i) now[i] = FirmwareRunner::workSeen(kCounted[i]);
    now.back() = station.spi().bytes().size();
    if (counting && flags <= kBoth) {
      ++passes[flags];
      for (size_t i = 0; i < now.size(); ++i) sums[flags][i] += now[i] - before[i];
    }
    before = now;
  });
  station.boot();
  if (w.fromMs > kWakeMs) {
    station.runForMs(static_cast<double>(kWakeMs) - station.nowMs());
    station.turn(+1);
  }
  station.runForMs(static_cast<double>(w.fromMs) - station.nowMs());
  counting = true;
  station.runForMs(static_cast<double>(w.toMs) - station.nowMs());
  auto mean = [&](unsigned flags, size_t i) {
    return passes[flags] ? static_cast<double>(sums[flags][i]) / static_cast<double>(passes[flags])
                         : 0.0;
  };
  m.readsPerMeasurement = mean(kMeasurement, 0);
  // The board's work of a pass is its own: like the chip's, a splash pass's part is taken from
  // the passes that measured too.
  const unsigned uiFlags = passes[kUi] ? kUi : kBoth;
  const double measured = uiFlags == kBoth ? m.readsPerMeasurement : 0.0;
  m.ui = {mean(uiFlags, 0) - measured, mean(uiFlags, 1), mean(uiFlags, 2), mean(uiFlags, 3),
          mean(uiFlags, 4)};
  return m;
}

// The measurement branch of a splash pass searches the same standby set point as in standby;
// standby's many passes that only measured give its cost.
PassMeans measure(const Window& w, const PassMeans* standby = nullptr) {
  PassMeans m = emulated(w, onTheBoard(w, {}));
  if (m.uiWithMeasurement && standby) m.uiCycles -= standby->measurementCycles;
  std::printf(
      "profile %d, %s: measurement branch %.0f cycles with %.2f cold-junction reads; "
      "user-interface pass %.0f cycles with %.2f reads, %.0f pixels (%.0f of bitmaps), %.1f "
      "characters and %.0f SPI bytes\n",
      kProfile, w.name, m.measurementCycles, m.readsPerMeasurement, m.uiCycles, m.ui.reads,
      m.ui.pixels, m.ui.bitmapPixels, m.ui.characters, m.ui.spiBytes);
  return m;
}

// The pass's cycles beyond its reads and its bytes.
double drawing(const PassMeans& m, double read) {
  return m.uiCycles - m.ui.reads * read - m.ui.spiBytes * kCyclesPerSpiByte;
}

}  // namespace

int main() {
  const PassMeans standby = measure(kStandby);
  const PassMeans splash = measure(kSplash, &standby);
  const PassMeans change = measure(kScreenChange);
  const PassMeans holding = measure(kHolding);

  const double read = (standby.measurementCycles - holding.measurementCycles) /
                      (standby.readsPerMeasurement - holding.readsPerMeasurement);
  const double rest = holding.measurementCycles - holding.readsPerMeasurement * read;
  // Standby and the change draw the same characters and bitmaps; the change clears the whole
  // buffer once more. The splash is a bitmap alone; standby then gives a character, whose cost
  // carries the pass's own small fixed part (the count of characters hardly varies).
  const double pixel =
      (drawing(change, read) - drawing(standby, read)) / (change.ui.pixels - standby.ui.pixels);
  const double bitmapPixel =
      (drawing(splash, read) - splash.ui.pixels * pixel) / splash.ui.bitmapPixels;
  const double character =
      (drawing(standby, read) - standby.ui.pixels * pixel - standby.ui.bitmapPixels * bitmapPixel) /
      standby.ui.characters;

  std::printf("| work | cycles |\n|---|---|\n");
  std::printf("| measurement branch, rest | %.0f |\n| cold-junction read | %.0f |\n", rest, read);
  std::printf("| pixel written | %.1f |\n| bitmap pixel decoded, beyond its writing | %.1f |\n",
              pixel, bitmapPixel);
  std::printf("| character drawn, beyond its pixels | %.0f |\n", character);
  const double holdingChip = drawing(holding, read);
  const double holdingFit = holding.ui.pixels * pixel + holding.ui.bitmapPixels * bitmapPixel +
                            holding.ui.characters * character;
  std::printf(
      "check, holding 320 C: drawing %.0f cycles on the chip, %.0f from the fit (%+.1f %%)\n",
      holdingChip, holdingFit, 100.0 * (holdingFit - holdingChip) / holdingChip);
  return 0;
}
