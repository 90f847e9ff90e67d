// Host station adapter: controls and read-outs of the virtual board and the firmware.
#include "host_station.h"

#include <algorithm>
#include <cstdio>

#include "atomic_file.h"
#include "iron.h"
#include "ssd1306_panel.h"
#include "station/station.h"
#include "tempsensors.h"

namespace tipctl::app {
namespace {

using scenario::kMillisecond;

constexpr double kClickHoldMs = 250;       // a click: more than 100 ms, at most 1 s
constexpr double kLongClickHoldMs = 1500;  // a long click: more than 1 s
// Touching a joint on a ground plane: 0.2 W/K draws about 55 W from a tip at 300 C.
constexpr double kJointWattsPerKelvin = 0.2;

}  // namespace

class HostStation::PanelOnBus final : public sim::SpiDevice {
 public:
  void onSpiByte(uint8_t byte, bool dc_high, bool cs_high) override {
    panel.onSpiByte(byte, dc_high, cs_high);
  }
  world::Ssd1306Panel panel;
};

HostStation::HostStation(const HostStationConfig& config)
    : config_(config), panel_(std::make_unique<PanelOnBus>()) {
  sim::StationConfig sc = sim::StationConfig::forProfile(config.profile);
  sc.world.seed = config.seed;
  if (config.carry) {
    sc.tip = config.carry->tip;
    sc.inHand = !config.carry->in_stand;
  } else if (!config.tip.empty()) {
    sc.tip = config.tip;
  }
  // A fresh start boots over an erased page, which is then saved over the file.
  if (!config.fresh) sc.flashFile = config.flash_file;
  tip_ = sc.tip;
  station_ = std::make_unique<sim::Station>(sc);
  if (config.carry) {
    const link::Carry& c = *config.carry;
    if (c.tip_present) {
      station_->world().insertTip(world::simTip(c.tip), c.body_c);
    } else {
      station_->world().removeTip();
    }
    setLoad(c.load);
    setFault(c.fault);
  }
  station_->attachDisplay(panel_.get());
  if (config.fresh) saved_operations_ = ~0u;  // force the first save
  station_->boot();
  saveFlashIfChanged();
}

HostStation::~HostStation() { saveFlashIfChanged(); }

void HostStation::saveFlashIfChanged() {
  uint32_t operations = station_->flash().operationCount();
  if (operations == saved_operations_ || config_.flash_file.empty()) return;
  auto temporary = temporaryNameFor(config_.flash_file);
  std::error_code ec;
  if (station_->saveFlash(temporary.string())) {
    std::filesystem::rename(temporary, config_.flash_file, ec);
    if (!ec) saved_operations_ = operations;
  }
  std::filesystem::remove(temporary, ec);
  if (saved_operations_ != operations && !save_failure_reported_) {
    std::fprintf(stderr, "tipctl: cannot save the settings page to %s\n",
                 config_.flash_file.c_str());
    save_failure_reported_ = true;
  }
}

void HostStation::advanceTo(scenario::Nanoseconds t) {
  uint64_t target = static_cast<uint64_t>(t);
  if (target > station_->nowNs()) station_->runForNs(target - station_->nowNs());
  saveFlashIfChanged();
}

scenario::Nanoseconds HostStation::now() const {
  return static_cast<scenario::Nanoseconds>(station_->nowNs());
}

void HostStation::turn(int detents) { station_->turn(detents); }
void HostStation::pressTurn(int detents) { station_->pressAndTurn(detents); }
void HostStation::click() { station_->press(kClickHoldMs); }
void HostStation::longClick() { station_->press(kLongClickHoldMs); }
void HostStation::setInStand(bool in_stand) { station_->setInHand(!in_stand); }

void HostStation::setLoad(bool touching) {
  load_ = touching;
  station_->world().setLoad(touching ? kJointWattsPerKelvin : 0.0);
}

void HostStation::setTipPresent(bool present) {
  if (present == station_->world().tipPresent()) return;
  if (present) {
    station_->world().insertTip(world::simTip(tip_));
  } else {
    station_->world().removeTip();
  }
}

bool HostStation::selectTip(const std::string& name) {
  auto names = hostTipNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) return false;
  tip_ = name;
  station_->world().insertTip(world::simTip(name));
  return true;
}

std::vector<std::string> HostStation::tipNames() const { return hostTipNames(); }

static_assert(static_cast<int>(scenario::Fault::Kind::heaterOpen) ==
                  static_cast<int>(world::SensorFault::Kind::heaterOpen),
              "scenario faults are numbered as the world's");

bool HostStation::setFault(const scenario::Fault& fault) {
  fault_ = fault;
  station_->world().setFault({static_cast<world::SensorFault::Kind>(fault.kind),
                              static_cast<uint16_t>(fault.stuck_counts)});
  return true;
}

scenario::StationStatus HostStation::status() {
  // The board averages heater power since its previous sample: take a new one only once time
  // has moved, so that several looks at one instant agree.
  if (station_->nowNs() != last_sample_.timeNs || !have_sample_) {
    last_sample_ = station_->sample();
    have_sample_ = true;
  }
  const sim::TraceSample& sample = last_sample_;
  scenario::StationStatus s;
  s.time_ns = now();
  s.true_tip_c = station_->world().tipPresent() ? sample.tipBodyC : station_->world().ambientC();
  s.reading_c = readTipTemperatureCompensated(0);
  s.set_c = getSetTemperature();
  // Delivered power over the time since the last look, as a share of full power: the PWM is
  // stopped for every measurement, so its compare value alone would overstate the drive.
  double full_power = station_->world().heaterPowerW();
  s.duty = full_power > 0 ? std::min(1.0, sample.heaterPowerW / full_power) : 0.0;
  s.mode = static_cast<scenario::IronMode>(getCurrentMode());
  s.buzzer = sample.buzzer;
  s.in_stand = !station_->world().inHand();
  s.tip_present = station_->world().tipPresent();
  s.load = load_;
  s.tip = tip_;
  return s;
}

image::MonoImage HostStation::panel() { return panel_->panel.picture(); }

link::Carry HostStation::carry() const {
  link::Carry c;
  const world::World& w = station_->world();
  if (w.tipPresent()) {
    c.heater_c = w.thermal().heaterC;
    c.sensor_c = w.thermal().sensorC;
    c.body_c = w.thermal().bodyC;
  } else {
    c.heater_c = c.sensor_c = c.body_c = w.ambientC();
  }
  c.in_stand = !w.inHand();
  c.tip_present = w.tipPresent();
  c.load = load_;
  c.fault = fault_;
  c.tip = tip_;
  return c;
}

}  // namespace tipctl::app
