// Scenario calls carried into JavaScript and the answers carried back.
#include "js_station.h"

namespace tipctl::web {

using emscripten::val;

// Time crosses as a double, the same number form now() reads back, so both sides count in plain
// nanoseconds.
void JsStation::advanceTo(scenario::Nanoseconds timeNs) {
  station_.call<void>("advanceTo", static_cast<double>(timeNs));
}

scenario::Nanoseconds JsStation::now() const {
  return static_cast<scenario::Nanoseconds>(station_.call<double>("now"));
}

bool JsStation::selectTip(const std::string& name) {
  return station_.call<bool>("selectTip", name);
}

// runScenario checks the scenario's tip names against this list before it plays anything.
std::vector<std::string> JsStation::tipNames() const {
  return emscripten::vecFromJSArray<std::string>(station_.call<val>("tipNames"));
}

// Inverse of statusObject in web_station.cpp: the keys and value types here must match the ones
// set there.
scenario::StationStatus statusFromJs(const val& o) {
  scenario::StationStatus s;
  s.timeNs = static_cast<scenario::Nanoseconds>(o["timeNs"].as<double>());
  s.trueTipC = o["trueTipC"].as<double>();
  s.readingC = o["readingC"].as<int>();
  s.setC = o["setC"].as<int>();
  s.duty = o["duty"].as<double>();
  const std::string mode = o["mode"].as<std::string>();
  // The mode travels as its modeName text, so it is found by comparing names; a text that matches
  // none of these four leaves s.mode as StationStatus initialised it.
  for (auto m : {scenario::IronMode::standby, scenario::IronMode::boost, scenario::IronMode::sleep,
                 scenario::IronMode::set}) {
    if (mode == scenario::modeName(m)) s.mode = m;
  }
  s.screen = o["screen"].as<int>();
  s.buzzer = o["buzzer"].as<bool>();
  s.inStand = o["inStand"].as<bool>();
  s.tipPresent = o["tipPresent"].as<bool>();
  s.load = o["load"].as<bool>();
  s.tip = o["tip"].as<std::string>();
  s.stopped = o["stopped"].as<std::string>();
  return s;
}

scenario::StationStatus JsStation::status() { return statusFromJs(station_.call<val>("status")); }

image::MonoImage JsStation::panel() {
  // The loops below read 128 * 64 = 8192 entries, so the JavaScript panel() must give at least
  // that many.
  const std::vector<uint8_t> lit =
      emscripten::convertJSArrayToNumberVector<uint8_t>(station_.call<val>("panel"));
  image::MonoImage picture(128, 64);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      // Row-major index: pixel (5, 2) is entry 2 * 128 + 5 = 261, and any nonzero value counts as
      // lit.
      picture.setPixel(x, y, lit[static_cast<size_t>(y * 128 + x)] != 0);
    }
  }
  return picture;
}

}  // namespace tipctl::web
