// What every station of the scenario language does to the world around its chip, whichever chip
// model runs the firmware: the person at the bench (knob, button, stand, joint, tip) and the
// world's side of a look (tip thermometer, delivered heater power, buzzer, stand, tip). A station
// adds only its chip: time, power cycles, the firmware's read-outs and the panel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenario/station_control.h"
#include "world/world.h"

namespace tipctl::adapter {

// Names of the simulated tips the world knows (world::simTipCatalogue).
std::vector<std::string> simTipNames();

// The person at the bench, the same for every station.
inline constexpr double kClickHoldMs = 250;       // a click: more than 100 ms, at most 1 s
inline constexpr double kLongClickHoldMs = 1500;  // a long click: more than 1 s
// Touching a joint on a ground plane: 0.2 W/K draws about 55 W from a tip at 300 C.
inline constexpr double kJointWattsPerKelvin = 0.2;

class WorldStation : public scenario::StationControl {
 public:
  void turn(int detents) override;
  void pressTurn(int detents) override;
  void click() override;
  void longClick() override;
  // The button held down (true) until released (false), across any turns in between, as a hand
  // holds it; both wait for the knob to finish what it was already given.
  void holdButton(bool down);
  void setInStand(bool inStand) override;
  void setLoad(bool touching) override;
  void setTipPresent(bool present) override;
  bool selectTip(const std::string& name) override;
  std::vector<std::string> tipNames() const override;
  // The fault goes into the world, which keeps it across tip changes (and, where the world
  // outlives the chip, power cycles).
  bool setFault(const scenario::Fault& fault) override;

 protected:
  // `tip`: the simulated tip in the iron (a name of world::simTipCatalogue).
  explicit WorldStation(std::string tip) : tip_(std::move(tip)) {}
  // The world this station acts on; set before any other call.
  void attachWorld(world::World& world) { world_ = &world; }
  world::World& benchWorld() const { return *world_; }
  bool loaded() const { return load_; }
  const std::string& tip() const { return tip_; }
  const scenario::Fault& fault() const { return fault_; }
  // The fault as it stands now: a drifting amplifier from where its output has got to, so that
  // the next boot carries on from there.
  scenario::Fault faultNow() const;

  // A look with the world's fields filled in (time, true tip temperature, delivered heater share
  // since the previous look at an earlier instant, buzzer, stand, tip, load); the station fills
  // in the firmware's reading, target and mode.
  scenario::StationStatus worldStatus();

 private:
  world::World* world_ = nullptr;
  std::string tip_;
  bool load_ = false;
  scenario::Fault fault_{};
  uint64_t lastLookNs_ = 0;
  double lastLookEnergyJ_ = 0.0;
  double lastDuty_ = 0.0;
};

}  // namespace tipctl::adapter
