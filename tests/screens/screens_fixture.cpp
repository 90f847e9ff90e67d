// Shared set-up of the screen tests: real GUI and screens, panel model, controllable model.
#include "screens_fixture.h"

#include "fake_hal.h"
#include "gui.h"
#include "image/golden.h"
#include "oled.h"
#include "ssd1306.h"

namespace tipctl::screens_test {

namespace {
SPI_HandleTypeDef displaySpi{};
constexpr uint32_t kUiPeriodMs = 201;
}  // namespace

void ScreensTest::SetUp() {
  loadSettings(4, 1);
  ssd1306_init(&displaySpi);
  UG_Init(&gui, pset, SSD1306_WIDTH, SSD1306_HEIGHT);
  guiInit();
  oled_init();
  oled_draw();
}

void ScreensTest::pass(RE_Rotation_t event, int32_t diff) {
  // Time moves first, so update, input and drawing all see the same new tick; drawing comes last
  // so that panel() shows the effect of this event.
  model().tick += kUiPeriodMs;
  encoder.Diff = diff;
  encoder.Rotation = event;
  oled_update();
  oled_processInput(event, &encoder);
  oled_draw();
}

void ScreensTest::turn(int32_t detents) {
  // One pass carries the whole count: turn(3) is a single fast turn, not three single steps.
  pass(detents > 0 ? Rotate_Increment : Rotate_Decrement, detents);
}

void ScreensTest::pressTurn(int direction) {
  pass(direction > 0 ? Rotate_Increment_while_click : Rotate_Decrement_while_click,
       direction > 0 ? 1 : -1);
}

void ScreensTest::skipSplash() {
  // 6 * 201 = 1206 ms, past the 1 s of the splash.
  for (int i = 0; i < 6; i++) pass();
}

void ScreensTest::openMenuItem(int down) {
  constexpr int kMenuItems = 7;
  pressTurn(+1);
  // One detent per pass, so that each turn moves a single row; surplus turns at the top do no
  // harm. Opening CALIBRATION_ITEM takes 1 + 7 + 5 + 1 = 14 passes, or 2814 ms of model time.
  for (int i = 0; i < kMenuItems; i++) turn(-1);  // the menu keeps its highlight: go to the top
  for (int i = 0; i < down; i++) turn(1);
  click();
}

image::MonoImage ScreensTest::panel() { return gui_test::bus().panel.picture(); }

void expectGolden(const std::string& name, const image::MonoImage& picture) {
  const auto result = image::compareWithGolden(
      picture, std::string(TIPCTL_SCREENS_GOLDEN_DIR) + "/" + name + ".png");
  // Does not stop the test, so the regeneration message below is still printed.
  EXPECT_TRUE(result.ok) << result.message;
  if (result.regenerated) std::printf("%s\n", result.message.c_str());
}

}  // namespace tipctl::screens_test
