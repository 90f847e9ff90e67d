// Shared set-up of the GUI tests: the kit drawing into the display driver, the driver talking
// to the panel model over the recording bus, the picture on the glass and golden references.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake_hal.h"
#include "image/mono_image.h"
#include "rotary_encoder.h"
#include "screen.h"
#include "ugui.h"

namespace tipctl::gui_test {

class GuiTest : public ::testing::Test {
 protected:
  // Display initialised, kit current, bus log cleared.
  void SetUp() override;

  // Sends the frame buffer and returns what the panel shows.
  image::MonoImage panelPicture();
  // The event record as the encoder leaves it for one pass: only Diff matters to widgets.
  RE_State_t* turned(int32_t detents);

  UG_GUI gui{};
  RE_State_t encoder{};
};

// A zeroed screen record that stays reachable for the whole process, as registered screens do:
// widgets are never freed, so the leak checker must still see them at exit.
screen_t* newTestScreen();

// Fails the test when picture differs from tests/gui/golden/<name>.png.
void expectGolden(const std::string& name, const image::MonoImage& picture);

}  // namespace tipctl::gui_test
