// Host station adapter: controls and read-outs of the virtual board and the firmware.
#include "station/host_station.h"

#include <algorithm>

#include "iron.h"
#include "oled.h"
#include "station/station.h"
#include "tempsensors.h"
#include "world/ssd1306_panel.h"

namespace tipctl::sim {
namespace {

// The tip in the iron at boot: the one the previous boot left, the one asked for, or the
// profile's usual one.
std::string bootTip(const HostStationConfig& config) {
  if (config.carry) return config.carry->tip;
  if (!config.tip.empty()) return config.tip;
  return sim::StationConfig::forProfile(config.profile).tip;
}

}  // namespace

HostStation::HostStation(const HostStationConfig& config)
    : WorldStation(bootTip(config)),
      config_(config),
      panel_(std::make_unique<world::Ssd1306Panel>()),
      pageFile_(config.flashFile) {
  sim::StationConfig sc = sim::StationConfig::forProfile(config.profile);
  sc.world.seed = config.seed;
  sc.startTick = config.startTick;
  sc.tip = tip();
  if (config.carry) sc.inHand = !config.carry->inStand;
  // A fresh start boots over an erased page, which is then saved over the file.
  if (!config.fresh) sc.flashFile = config.flashFile;
  if (config.probe) {
    sc.wires = [this, make = config.probe](world::ChipSide& world) -> world::ChipSide& {
      probe_ = make(world);
      return *probe_;
    };
  }
  station_ = std::make_unique<sim::Station>(sc);
  attachWorld(station_->world());
  if (config.carry) {
    const link::Carry& c = *config.carry;
    if (c.tipPresent) {
      station_->world().insertTip(world::simTip(c.tip), c.bodyC);
    } else {
      station_->world().removeTip();
    }
    setLoad(c.load);
    setFault(c.fault);
  }
  station_->attachDisplay(panel_.get());
  for (const BoardFailure& f : config.failures)
    station_->mcu().injectFailure(f.operation, f.instance);
  if (config.onStop) {
    station_->runner().onStop([this](sim::FirmwareRunner::State) { config_.onStop(*this); });
  }
  if (config.fresh) pageFile_.forceNextSave();
  station_->boot();
  settle(station_->nowNs());
  saveFlashIfChanged();
}

HostStation::~HostStation() {
  saveFlashIfChanged();
  finishProbe();
}

void HostStation::settle(uint64_t t) {
  settledNs_ = std::max(settledNs_, t);
  if (probe_) probe_->settledTo(settledNs_);
}

std::string HostStation::finishProbe() { return probe_ ? probe_->finish(settledNs_) : ""; }

void HostStation::saveFlashIfChanged() { pageFile_.saveIfChanged(station_->flash()); }

link::Carry HostStation::shutdown() {
  saveFlashIfChanged();
  return carry();
}

void HostStation::advanceTo(scenario::Nanoseconds t) {
  uint64_t target = static_cast<uint64_t>(t);
  if (target > station_->nowNs()) station_->runForNs(target - station_->nowNs());
  settle(target);
  saveFlashIfChanged();
}

scenario::Nanoseconds HostStation::now() const {
  return static_cast<scenario::Nanoseconds>(station_->nowNs());
}

scenario::StationStatus HostStation::status() {
  scenario::StationStatus s = worldStatus();
  s.readingC = readTipTemperatureCompensated(0);
  s.setC = getSetTemperature();
  s.mode = static_cast<scenario::IronMode>(getCurrentMode());
  s.screen = oled_currentScreenIndex();
  s.stopped = station_->stopReport();
  return s;
}

image::MonoImage HostStation::panel() { return panel_->picture(); }

link::Carry HostStation::carry() const {
  link::Carry c;
  const world::World& w = station_->world();
  c.heaterC = w.thermal().heaterC;  // a tip out of the iron keeps its heat too
  c.sensorC = w.thermal().sensorC;
  c.bodyC = w.thermal().bodyC;
  c.inStand = !w.inHand();
  // A tip being changed by hand is in by the time the station is on again.
  c.tipPresent = w.tipPresent() || w.incomingTip();
  c.load = loaded();
  c.fault = faultNow();
  c.tip = tip();
  return c;
}

}  // namespace tipctl::sim
