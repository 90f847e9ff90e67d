// Fits the virtual board's CPU cost table (sim/mcu/cpu_cost.h) to the real image on the emulated
// chip, for the factory profile this program is built with. Both stations run the same windows
// from power-up: the emulator gives the mean cycles of the measurement branch and of the
// user-interface pass (interrupts excluded), the virtual board the work it counted in the same
// windows (cold-junction reads, pixels written, characters drawn, SPI bytes).
//  - The measurement branch: standby (a set point search of many reads) against holding 320 C
//    gives the cost of a read and the branch's rest.
//  - The user-interface pass: the pass that changes to the main screen (the whole buffer cleared
//    once more) against standby gives a pixel written, standby then a character drawn, once the
//    reads and the bytes are taken off; the splash (a bitmap, no characters) a bitmap's pixel.
//    Holding 320 C is printed as a check of the fit.
#include <array>
#include <cstdio>
#include <string>

#include "emu/emu_station.h"
#include "mcu/cpu_cost.h"
#include "station/station.h"

namespace {

namespace emu = tipctl::emu;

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
  double measurementCycles = 0;    // emulator
  double uiCycles = 0;             // emulator: a user-interface pass's own part
  double readsPerMeasurement = 0;  // board
  UiWork ui;                       // board: a user-interface pass's own part
};

emu::CostStats since(const emu::CostStats& now, const emu::CostStats& then) {
  return {now.count - then.count, now.total - then.total, now.max};
}

// A user-interface pass often measures too, and the two models need not agree on which passes
// did: a pass's drawing is taken from all passes that drew, less the measurements among them at
// the window's mean measurement.
double uiPart(double uiTotal, double bothTotal, double bothCount, double uiCount,
              double perMeasurement) {
  const double passes = uiCount + bothCount;
  return passes > 0 ? (uiTotal + bothTotal - bothCount * perMeasurement) / passes : 0.0;
}

PassMeans emulated(const Window& w) {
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
  PassMeans m;
  m.measurementCycles = since(passes(kMeasurement), measurement0).mean();
  const emu::CostStats ui = since(passes(kUi), ui0);
  const emu::CostStats both = since(passes(kBoth), both0);
  m.uiCycles =
      uiPart(static_cast<double>(ui.total), static_cast<double>(both.total),
             static_cast<double>(both.count), static_cast<double>(ui.count), m.measurementCycles);
  return m;
}

void onTheBoard(const Window& w, PassMeans& m) {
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
  const auto count = [&](unsigned flags) { return static_cast<double>(passes[flags]); };
  const auto sum = [&](unsigned flags, size_t i) { return static_cast<double>(sums[flags][i]); };
  m.readsPerMeasurement = count(kMeasurement) ? sum(kMeasurement, 0) / count(kMeasurement) : 0;
  // Only reads belong to a measurement; the other work is the drawing's alone.
  const auto part = [&](size_t i, double perMeasurement) {
    return uiPart(sum(kUi, i), sum(kBoth, i), count(kBoth), count(kUi), perMeasurement);
  };
  m.ui = {part(0, m.readsPerMeasurement), part(1, 0), part(2, 0), part(3, 0), part(4, 0)};
}

PassMeans measure(const Window& w) {
  PassMeans m = emulated(w);
  onTheBoard(w, m);
  std::printf(
      "profile %d, %s: measurement branch %.0f cycles with %.2f cold-junction reads; "
      "user-interface pass %.0f cycles with %.2f reads, %.0f pixels (%.0f of bitmaps), %.1f "
      "characters and %.0f SPI bytes\n",
      kProfile, w.name, m.measurementCycles, m.readsPerMeasurement, m.uiCycles, m.ui.reads,
      m.ui.pixels, m.ui.bitmapPixels, m.ui.characters, m.ui.spiBytes);
  return m;
}

// Start-up's length on both: the end of the first pass that measured, from power-up.
void compareStartUp() {
  emu::EmuStationConfig config;
  config.profile = kProfile;
  config.fresh = true;
  emu::EmuStation chip(config);
  emu::Machine& machine = chip.chip().machine();
  double chipUs = -1;
  machine.passObserver = [&](bool entering, unsigned flags) {
    const double t = static_cast<double>(machine.scheduler().now()) * 1e6 / tipctl::sim::kChipHz;
    if (!entering && (flags & kMeasurement) && chipUs < 0) chipUs = t;
  };
  chip.advanceTo(static_cast<int64_t>(500 * kMs));
  Station board(tipctl::sim::StationConfig::forProfile(kProfile));
  double boardUs = -1;
  board.runner().onPass([&](uint8_t flags) {
    if ((flags & kMeasurement) && boardUs < 0) boardUs = static_cast<double>(board.nowNs()) / 1e3;
  });
  board.boot();
  board.runForMs(500);
  std::printf(
      "check, start-up: the first measurement ends %.1f us after power-up on the chip, "
      "%.1f us on the board (%+.1f us)\n",
      chipUs, boardUs, boardUs - chipUs);
}

// The pass's cycles beyond its reads and its bytes.
double drawing(const PassMeans& m, double read) {
  return m.uiCycles - m.ui.reads * read - m.ui.spiBytes * kCyclesPerSpiByte;
}

}  // namespace

int main() {
  // First: the board's firmware keeps its statics across boots in one process.
  compareStartUp();
  const PassMeans standby = measure(kStandby);
  const PassMeans splash = measure(kSplash);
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
