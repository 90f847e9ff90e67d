// The emulated station with gdb attached: the same station to the scenario player and the
// terminal, but its runs go in short slices so that gdb's breakpoints, steps and Ctrl-C stop the
// core, and while gdb holds the core neither the chip nor the world moves on.
#pragma once

#include <cstdint>
#include <memory>

#include "emu_station.h"
#include "gdb_stub.h"

namespace emu {

class GdbStation final : public tipctl::scenario::StationControl {
 public:
  // Starts the station and waits for gdb on 127.0.0.1:port, halted at reset.
  GdbStation(const EmuStationConfig& config, uint16_t port);

  void advanceTo(tipctl::scenario::Nanoseconds t) override;
  tipctl::scenario::Nanoseconds now() const override { return station_.now(); }
  void turn(int detents) override { station_.turn(detents); }
  void pressTurn(int detents) override { station_.pressTurn(detents); }
  void click() override { station_.click(); }
  void longClick() override { station_.longClick(); }
  void setInStand(bool in_stand) override { station_.setInStand(in_stand); }
  void setLoad(bool touching) override { station_.setLoad(touching); }
  void setTipPresent(bool present) override { station_.setTipPresent(present); }
  bool selectTip(const std::string& name) override { return station_.selectTip(name); }
  std::vector<std::string> tipNames() const override { return station_.tipNames(); }
  void powerCycle() override;
  tipctl::scenario::StationStatus status() override { return station_.status(); }
  tipctl::image::MonoImage panel() override { return station_.panel(); }

  EmuStation& station() { return station_; }

 private:
  EmuStation station_;
  GdbStub stub_;
};

}  // namespace emu
