// The main screen's "NO IRON" state over the controllable model: the screen is cleared once when
// the tip reading crosses NO_IRON_ADC, in either direction, and not again while it stays on one
// side. A pixel lit by hand where no widget draws shows whether a pass cleared the screen.
#include "adc_global.h"
#include "screens_fixture.h"
#include "ssd1306.h"
#include "tempsensors.h"

namespace tipctl::screens_test {
namespace {

constexpr int kStrayX = 4;  // left of both the temperature and "NO IRON"
constexpr int kStrayY = 36;

TEST_F(ScreensTest, NoIronClearsTheScreenOncePerCrossing) {
  struct Step {
    uint16_t reading;
    bool clears;
  };
  const Step steps[] = {
      {NO_IRON_ADC, false},     // at the threshold the iron is present
      {NO_IRON_ADC + 1, true},  // up: cleared, "NO IRON"
      {4095, false},           {NO_IRON_ADC + 1, false},
      {NO_IRON_ADC, true},  // down: cleared, the temperature again
      {1000, false},           {4095, true},
  };
  skipSplash();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.reading);
    pset(kStrayX, kStrayY, C_WHITE);
    iron_temp_adc_avg = s.reading;
    pass();
    EXPECT_EQ(panel().pixel(kStrayX, kStrayY), !s.clears);
    const bool missing = s.reading > NO_IRON_ADC;
    EXPECT_EQ(shows(20, 25, FONT_12X20, "NO IRON"), missing);
    EXPECT_EQ(model().alarm, missing);
  }
}

}  // namespace
}  // namespace tipctl::screens_test
