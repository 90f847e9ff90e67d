// Shared set-up of the screen tests: the real GUI (kit, driver, screen manager, widgets, every
// screen) on the panel model, over the controllable model of fake_model.h. Each pass of a test
// is one user-interface pass of the main loop: the tick moves 201 ms, then update, input, draw.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake_model.h"
#include "image/mono_image.h"
#include "panel_text.h"
#include "rotary_encoder.h"
#include "ugui.h"

namespace tipctl::screens_test {

// Rows of the settings menu, top to bottom.
enum MenuItem { PID_ITEM = 0, SCREEN_ITEM, BOOST_ITEM, SLEEP_ITEM, TIPS_ITEM, CALIBRATION_ITEM };

class ScreensTest : public ::testing::Test {
 protected:
  // Settings with four tips, tip 1 selected; screens built and the splash screen drawn.
  void SetUp() override;

 public:
  // One user-interface pass with this event; diff is the encoder's detent count of the pass.
  void pass(RE_Rotation_t event = Rotate_Nothing, int32_t diff = 0);
  // Turns of `detents` (sign is the direction) in one pass, as slow turning delivers them.
  void turn(int32_t detents);
  void click() { pass(Click); }
  void longClick() { pass(LongClick); }
  // A turn while the button is held, one detent in the given direction.
  void pressTurn(int direction);
  // Passes until more than 1 s has gone: the splash screen hands over to the main screen.
  void skipSplash();

  // Opens a settings menu item from the main screen: press-and-turn, the row `down` from the
  // top, click.
  void openMenuItem(int down);

  // What the panel shows after the last pass.
  image::MonoImage panel();
  bool shows(int x, int y, const UG_FONT* font, const std::string& text, bool inverted = false) {
    return showsText(panel(), x, y, font, text, inverted);
  }

  UG_GUI gui{};
  RE_State_t encoder{};
};

// Fails the test when picture differs from tests/screens/golden/<name>.png.
void expectGolden(const std::string& name, const image::MonoImage& picture);

}  // namespace tipctl::screens_test
