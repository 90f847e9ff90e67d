// Runs of the emulated station under gdb.
#include "gdb_station.h"

#include <algorithm>

namespace emu {
namespace {

// Virtual time per slice: how late a Ctrl-C can take effect.
constexpr uint64_t kSliceNs = 1'000'000;

}  // namespace

GdbStation::GdbStation(const EmuStationConfig& config, uint16_t port) : station_(config), stub_(station_, port) {
  stub_.waitForConnection();
}

void GdbStation::advanceTo(tipctl::scenario::Nanoseconds t) {
  const auto target = static_cast<uint64_t>(std::max<tipctl::scenario::Nanoseconds>(t, 0));
  while (stub_.attached() && !station_.halted() && station_.chip().nanos() < target) {
    if (stub_.halted()) {
      stub_.serveWhileHalted();
      continue;
    }
    station_.chip().runUntilNanos(std::min(target, station_.chip().nanos() + kSliceNs));
    stub_.checkWhileRunning();
  }
  // A firmware halt under gdb: gdb keeps the core while it looks.
  while (stub_.attached() && station_.halted()) {
    stub_.checkWhileRunning();
    stub_.serveWhileHalted();
  }
  station_.advanceTo(t);
}

void GdbStation::powerCycle() {
  station_.powerCycle();
  stub_.chipReplaced();
}

}  // namespace emu
