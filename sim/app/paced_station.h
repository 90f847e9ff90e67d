// A station wrapper that holds simulated time to a chosen speed against the wall clock and
// stops a run when the user interrupts it.
#pragma once

#include <chrono>
#include <stdexcept>

#include "scenario/station_control.h"

namespace tipctl::app {

// Thrown out of advanceTo once stopRequested() is true, so that a run unwinds (removing
// half-written files, shutting the station down) instead of dying in the middle.
struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};

// Set by SIGINT, SIGTERM and SIGHUP once installStopSignals() has run.
void installStopSignals();
bool stopRequested();
int stopSignal();  // the signal that asked, or 0

class PacedStation final : public scenario::StationControl {
 public:
  // speed: simulated seconds per wall-clock second; 0 runs as fast as the machine allows.
  PacedStation(scenario::StationControl& inner, double speed);

  void advanceTo(scenario::Nanoseconds t) override;
  scenario::Nanoseconds now() const override { return inner_.now(); }
  void turn(int d) override { inner_.turn(d); }
  void pressTurn(int d) override { inner_.pressTurn(d); }
  void click() override { inner_.click(); }
  void longClick() override { inner_.longClick(); }
  void setInStand(bool v) override { inner_.setInStand(v); }
  void setLoad(bool v) override { inner_.setLoad(v); }
  void setTipPresent(bool v) override { inner_.setTipPresent(v); }
  bool selectTip(const std::string& name) override { return inner_.selectTip(name); }
  std::vector<std::string> tipNames() const override { return inner_.tipNames(); }
  void powerCycle() override { inner_.powerCycle(); }
  bool setFault(const scenario::Fault& f) override { return inner_.setFault(f); }
  std::string finish() override { return inner_.finish(); }
  scenario::StationStatus status() override { return inner_.status(); }
  std::vector<scenario::StationStatus> sampleEvery(scenario::Nanoseconds first,
                                                   scenario::Nanoseconds interval,
                                                   int count) override;
  image::MonoImage panel() override { return inner_.panel(); }

 private:
  void pace();

  scenario::StationControl& inner_;
  double speed_;
  std::chrono::steady_clock::time_point wallStart_;
  scenario::Nanoseconds simStart_;
};

}  // namespace tipctl::app
