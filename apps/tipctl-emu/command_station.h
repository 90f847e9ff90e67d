// The station of the tipctl-emu command: the emulated station, optionally under gdb (its runs
// then go in short slices so that breakpoints, steps and Ctrl-C stop the core, and while gdb
// holds the core neither the chip nor the world moves on), reporting a firmware halt once with
// the source line the image recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <set>

#include "emu/cycle_profile.h"
#include "emu/emu_station.h"
#include "emu/gdb_stub.h"
#include "emu/mmio_trace.h"

namespace tipctl::emu {

struct CommandOptions {
  std::shared_ptr<GdbListener> gdb;  // where gdb connects; null: no gdb
  std::string traceMmio;             // register trace file; empty: none
  std::set<std::string> traceOnly;   // peripherals to trace; empty: all
  std::string cyclesByFunction;      // cycle profile file, written at the end; empty: none
};

class CommandStation final : public tipctl::scenario::StationControl {
 public:
  // Starts the station; with a gdb listener, waits for gdb there, halted at reset.
  CommandStation(const EmuStationConfig& config, const CommandOptions& options);
  ~CommandStation() override;

  void advanceTo(tipctl::scenario::Nanoseconds t) override;
  tipctl::scenario::Nanoseconds now() const override { return station_.now(); }
  void turn(int detents) override { station_.turn(detents); }
  void pressTurn(int detents) override { station_.pressTurn(detents); }
  void click() override { station_.click(); }
  void longClick() override { station_.longClick(); }
  void setInStand(bool inStand) override { station_.setInStand(inStand); }
  void setLoad(bool touching) override { station_.setLoad(touching); }
  void setTipPresent(bool present) override { station_.setTipPresent(present); }
  bool selectTip(const std::string& name) override { return station_.selectTip(name); }
  std::vector<std::string> tipNames() const override { return station_.tipNames(); }
  void powerCycle() override;
  bool setFault(const tipctl::scenario::Fault& fault) override { return station_.setFault(fault); }
  std::string finish() override { return station_.finish(); }
  tipctl::scenario::StationStatus status() override { return station_.status(); }
  tipctl::image::MonoImage panel() override { return station_.panel(); }

 private:
  void runUnderGdb(uint64_t target);
  void reportHalt();
  void followChip();

  CommandOptions options_;
  EmuStation station_;
  std::unique_ptr<GdbStub> stub_;
  std::unique_ptr<MmioTrace> trace_;
  std::unique_ptr<CycleProfile> profile_;
  bool haltReported_ = false;
};

}  // namespace tipctl::emu
