// Runs of the emulated station for the tipctl-emu command.
#include "command_station.h"

#include <algorithm>
#include <cstdio>

namespace tipctl::emu {
namespace {

// Virtual time per slice under gdb: how late a Ctrl-C can take effect.
constexpr uint64_t kSliceNs = 1'000'000;

}  // namespace

// The trace and the profile are created and attached before the gdb stub waits, so they are in
// place when the core first runs, whoever starts it.
CommandStation::CommandStation(const EmuStationConfig& config, const CommandOptions& options)
    : options_(options), station_(config) {
  if (!options.traceMmio.empty())
    trace_ = std::make_unique<MmioTrace>(options.traceMmio, options.traceOnly);
  if (!options.cyclesByFunction.empty())
    profile_ = std::make_unique<CycleProfile>(station_.image());
  followChip();
  if (options.gdb) {
    stub_ = std::make_unique<GdbStub>(station_, options.gdb);
    // A power cycle asked for through the stub takes the same path as one from a scenario, so
    // trace, profile and halt flag are renewed too.
    stub_->powerCycle = [this] { powerCycle(); };
    stub_->waitForConnection();
  }
}

CommandStation::~CommandStation() {
  if (profile_ && !profile_->write(options_.cyclesByFunction)) {
    std::fprintf(stderr, "tipctl-emu: cannot write %s\n", options_.cyclesByFunction.c_str());
  }
}

void CommandStation::followChip() {
  if (trace_) trace_->follow(station_.chip(), station_.image());
  if (profile_) profile_->follow(station_.chip());
}

void CommandStation::advanceTo(tipctl::scenario::Nanoseconds t) {
  // A negative time is raised to 0 first; cast directly to unsigned it would become a huge target.
  if (stub_) runUnderGdb(static_cast<uint64_t>(std::max<tipctl::scenario::Nanoseconds>(t, 0)));
  station_.advanceTo(t);
  if (stub_) stub_->refuseLateConnections();
  reportHalt();
}

void CommandStation::runUnderGdb(uint64_t target) {
  while (stub_->attached() && !station_.halted() && station_.chip().nanos() < target) {
    if (stub_->halted()) {
      stub_->serveWhileHalted();
      continue;
    }
    // From 0 to a target of 2,500,000 ns the slices end at 1,000,000, 2,000,000 and 2,500,000.
    station_.chip().runUntilNanos(std::min(target, station_.chip().nanos() + kSliceNs));
    stub_->checkWhileRunning();
  }
  // A firmware halt: gdb keeps the core while it looks.
  if (station_.halted()) reportHalt();
  while (stub_->attached() && station_.halted()) {
    stub_->checkWhileRunning();
    stub_->serveWhileHalted();
  }
}

void CommandStation::reportHalt() {
  // Both advanceTo and runUnderGdb call this, so the flag keeps a halt to one message until
  // powerCycle clears it.
  if (haltReported_ || !station_.halted()) return;
  haltReported_ = true;
  std::fprintf(stderr, "tipctl-emu: %s",
               formatHalt(*station_.chip().halt(), &station_.image()).c_str());
}

void CommandStation::powerCycle() {
  station_.powerCycle();
  haltReported_ = false;
  // This must come after the station's own power cycle, because it attaches to whatever chip()
  // returns then.
  followChip();
  if (stub_) stub_->chipReplaced();
}

}  // namespace tipctl::emu
