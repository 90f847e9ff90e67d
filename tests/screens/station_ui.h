// The screens end to end on the virtual station: a person at the bench turning and pressing the
// knob (real quadrature edges and button holds), lifting the iron, pulling the tip, and reading
// the panel; the firmware's state is read directly, as a debugger would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "image/mono_image.h"
#include "panel_text.h"
#include "station/station.h"
#include "ugui.h"
#include "world/ssd1306_panel.h"

namespace tipctl::screens_test {

// The proportional gain of the running controller's last step: its P term over its error (the
// error must not be 0).
double proportionalGainInForce();

// Rows of the settings menu, top to bottom.
enum StationMenuItem { MENU_PID = 0, MENU_SCREEN, MENU_BOOST, MENU_SLEEP, MENU_TIPS, MENU_CAL };

class StationUi : public ::testing::Test {
 protected:
  // A station of this build's factory profile, with its tip in the iron and the panel on its
  // display bus; not booted yet.
  StationUi() : StationUi(sim::StationConfig::forProfile(TIPCTL_FACTORY_PROFILE)) {}
  explicit StationUi(sim::StationConfig config) : station(std::move(config)) {
    station.attachDisplay(&glass);
  }

 public:
  // Boots and waits until the main screen has replaced the splash screen.
  void bootToMain();

  // One detent at a time, each given a user-interface pass of its own (slow turning).
  void turn(int detents);
  void click();
  void longClick();
  // One detent while the button is held.
  void pressTurn(int direction);
  // From the main screen: press-and-turn to the menu, top row, `down` rows, click.
  void openMenuItem(int down);
  void runMs(double ms) { station.runForMs(ms); }
  // Runs until what the panel shows satisfies `seen`, looking once per user-interface period
  // (checking after every main-loop pass would cost more than the simulation); false on timeout.
  bool waitForPanel(const std::function<bool()>& seen, double timeoutMs);

  // Power off and on: the settings page goes to a new station in a fresh process (firmware state
  // lives in statics), which reports what it restored as key=value pairs.
  std::map<std::string, std::string> powerCycle();

  image::MonoImage panel() const { return glass.picture(); }
  bool shows(int x, int y, const UG_FONT* font, const std::string& text,
             bool inverted = false) const {
    return showsText(panel(), x, y, font, text, inverted);
  }

  world::Ssd1306Panel glass;
  sim::Station station;
};

}  // namespace tipctl::screens_test
