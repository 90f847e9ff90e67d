// The bench actions and the world's side of a look, shared by every station.
#include "world_station.h"

#include <algorithm>

namespace tipctl::adapter {
namespace {
uint64_t msToNs(double ms) { return static_cast<uint64_t>(ms * 1e6 + 0.5); }
}  // namespace

void WorldStation::turn(int detents) { world_->turnKnob(detents); }
void WorldStation::pressTurn(int detents) { world_->pressAndTurn(detents); }
void WorldStation::click() { world_->pressButton(msToNs(kClickHoldMs)); }
void WorldStation::longClick() { world_->pressButton(msToNs(kLongClickHoldMs)); }
void WorldStation::holdButton(bool down) {
  const uint64_t at = std::max(world_->now(), world_->knob().busyUntil());
  world_->scheduleInput(world::pins::kButton, !down, at);
}

void WorldStation::setInStand(bool inStand) { world_->setInHand(!inStand); }

void WorldStation::setLoad(bool touching) {
  load_ = touching;
  world_->setLoad(touching ? kJointWattsPerKelvin : 0.0);
}

void WorldStation::setTipPresent(bool present) {
  // Pulled during a change by hand: the new tip stays out.
  if (!present && world_->incomingTip()) world_->removeTip();
  if (present == world_->tipPresent()) return;
  if (present) {
    world_->returnTip(world::simTip(tip_));
  } else {
    world_->removeTip();
  }
}

static_assert(static_cast<int>(scenario::Fault::Kind::heaterOpen) ==
                      static_cast<int>(world::SensorFault::Kind::heaterOpen) &&
                  static_cast<int>(scenario::Fault::Kind::amplifierDrift) ==
                      static_cast<int>(world::SensorFault::Kind::amplifierDrift),
              "scenario faults are numbered as the world's");

bool WorldStation::setFault(const scenario::Fault& fault) {
  fault_ = fault;
  world_->setFault({static_cast<world::SensorFault::Kind>(fault.kind),
                    static_cast<uint16_t>(fault.stuckCounts), fault.countsPerS, fault.fromCounts});
  return true;
}

scenario::Fault WorldStation::faultNow() const {
  scenario::Fault f = fault_;
  if (f.kind == scenario::Fault::Kind::amplifierDrift)
    f.fromCounts = world_->amplifierFaultCounts();
  return f;
}

std::vector<std::string> simTipNames() {
  std::vector<std::string> names;
  for (const auto& t : world::simTipCatalogue()) names.push_back(t.name);
  return names;
}

std::vector<std::string> WorldStation::tipNames() const { return simTipNames(); }

bool WorldStation::selectTip(const std::string& name) {
  const auto names = tipNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) return false;
  tip_ = name;
  world_->changeTip(world::simTip(name));
  return true;
}

scenario::StationStatus WorldStation::worldStatus() {
  const world::World& w = *world_;
  // Delivered power over the time since the last look, as a share of full power (the PWM stops
  // for every measurement, so the compare value alone would overstate the drive). Several looks
  // at one instant agree.
  const uint64_t now = w.now();
  if (now > lastLookNs_) {
    const double seconds = static_cast<double>(now - lastLookNs_) / 1e9;
    const double full = w.heaterPowerW();
    const double energy = w.heaterEnergyJ();
    lastDuty_ = full > 0 ? std::min(1.0, (energy - lastLookEnergyJ_) / seconds / full) : 0.0;
    lastLookNs_ = now;
    lastLookEnergyJ_ = energy;
  }
  scenario::StationStatus s;
  s.timeNs = static_cast<scenario::Nanoseconds>(now);
  s.trueTipC = w.tipBodyC();  // a tip out of the iron too: it cools in the air
  s.duty = lastDuty_;
  s.buzzer = w.buzzerLevel();
  s.inStand = !w.inHand();
  s.tipPresent = w.tipPresent();
  s.load = load_;
  s.tip = tip_;
  return s;
}

}  // namespace tipctl::adapter
