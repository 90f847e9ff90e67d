// A station under scenario control that lives in JavaScript: every call goes to an object with
// the methods of the module's WebStation (times counting from the first power-up) and
// powerCycle, which the page implements over fresh instances of the module.
#pragma once

#include <emscripten/val.h>

#include "scenario/station_control.h"

namespace tipctl::web {

// A look at the station from its JavaScript form (the object WebStation.status() gives).
scenario::StationStatus statusFromJs(const emscripten::val& look);

class JsStation final : public scenario::StationControl {
 public:
  explicit JsStation(emscripten::val station) : station_(std::move(station)) {}

  void advanceTo(scenario::Nanoseconds timeNs) override;
  scenario::Nanoseconds now() const override;
  void turn(int detents) override { station_.call<void>("turn", detents); }
  void pressTurn(int detents) override { station_.call<void>("pressTurn", detents); }
  void click() override { station_.call<void>("click"); }
  void longClick() override { station_.call<void>("longClick"); }
  void setInStand(bool v) override { station_.call<void>("setInStand", v); }
  void setLoad(bool v) override { station_.call<void>("setLoad", v); }
  void setTipPresent(bool v) override { station_.call<void>("setTipPresent", v); }
  bool selectTip(const std::string& name) override;
  std::vector<std::string> tipNames() const override;
  void powerCycle() override { station_.call<void>("powerCycle"); }
  scenario::StationStatus status() override;
  image::MonoImage panel() override;

 private:
  emscripten::val station_;
};

}  // namespace tipctl::web
