// Shared set-up of the GUI tests: kit, driver, panel model, golden references.
#include "gui_fixture.h"

#include <iterator>

#include "image/golden.h"
#include "ssd1306.h"

namespace tipctl::gui_test {

namespace {
// Joins the driver, the kit and the panel model for each test, and compares pictures with stored
// PNG files.
SPI_HandleTypeDef displaySpi{};
}

void GuiTest::SetUp() {
  ssd1306_init(&displaySpi);
  UG_Init(&gui, pset, SSD1306_WIDTH, SSD1306_HEIGHT);
  // Initialising the driver sends commands; clearing the bus log leaves a test with its own
  // traffic only.
  bus().clear();
}

image::MonoImage GuiTest::panelPicture() {
  update_display();
  return bus().panel.picture();
}

RE_State_t* GuiTest::turned(int32_t detents) {
  encoder.Diff = detents;
  return &encoder;
}

// Slots are not zeroed again, so each may be handed out once. The 33rd call in a process fails the
// expectation, while the modulo keeps the index in range.
screen_t* newTestScreen() {
  static screen_t pool[32];
  static size_t used = 0;
  EXPECT_LT(used, std::size(pool));
  return &pool[used++ % std::size(pool)];
}

void expectGolden(const std::string& name, const image::MonoImage& picture) {
  const auto result =
      image::compareWithGolden(picture, std::string(TIPCTL_GUI_GOLDEN_DIR) + "/" + name + ".png");
  EXPECT_TRUE(result.ok) << result.message;
  if (result.regenerated) std::printf("%s\n", result.message.c_str());
}

}  // namespace tipctl::gui_test
