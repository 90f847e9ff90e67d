// The debug screens on the virtual station: reached by turning back from the PID editor with the
// button held, the second one regulates the tip to a set point in raw ADC counts and edits the
// current tip's calibration points.
#include <cstdlib>
#include <string>

#include "adc_global.h"
#include "iron.h"
#include "station_ui.h"
#include "tempsensors.h"

extern uint16_t debugSetPoint;

namespace tipctl::screens_test {
namespace {

constexpr int kCancelTab = 5;
constexpr uint16_t kTargetCounts = 1600;

TEST_F(StationUi, SecondDebugScreenRegulatesToARawSetPoint) {
  bootToMain();
  turn(1);  // set mode: the heater may run
  openMenuItem(MENU_PID);
  pressTurn(-1);
  ASSERT_TRUE(shows(2, 56, FONT_6X8, "SAVE"));
  ASSERT_TRUE(shows(1, 10, FONT_6X8, "0")) << "the set point starts at 0";

  click();  // edit the set point; fast turns step by 100
  while (debugSetPoint < kTargetCounts) {
    station.turn(3);
    runMs(260);
  }
  click();
  const uint16_t target = debugSetPoint;
  runMs(30000);
  EXPECT_LT(std::abs(iron_temp_adc_avg - target), 40) << "reading " << iron_temp_adc_avg;
  EXPECT_TRUE(shows(1, 10, FONT_6X8, std::to_string(target)));

  // The first debug screen shows the same reading and the controller's terms.
  pressTurn(-1);
  EXPECT_FALSE(shows(2, 56, FONT_6X8, "SAVE"));
  pressTurn(+1);

  // Leaving through CANCEL ends debug regulation: the tip goes back to its set temperature.
  turn(kCancelTab);
  click();
  ASSERT_TRUE(shows(1, 1, FONT_8X14, "SET:"));
  runMs(30000);
  EXPECT_LT(std::abs(readTipTemperatureCompensated(0) - getSetTemperature()), 4);
}

// The calibration points edited on the second debug screen are the current tip's own: SAVE
// stores them, and a fresh boot converts with them.
TEST_F(StationUi, SecondDebugScreenSaveStoresTheCalibrationEdits) {
  constexpr int kCal300Tab = 2;
  constexpr int kSaveTab = 4;
  bootToMain();
  const tipData before = *getCurrentTip();
  openMenuItem(MENU_PID);
  pressTurn(-1);
  turn(kCal300Tab);
  click();
  turn(2);
  click();
  EXPECT_EQ(getCurrentTip()->calADC_At_300, before.calADC_At_300 + 2) << "the edit is live";
  turn(kSaveTab - kCal300Tab);
  click();
  ASSERT_TRUE(shows(1, 1, FONT_8X14, "STB:")) << "SAVE returns to the main screen";

  const auto restored = powerCycle();
  EXPECT_EQ(restored.at("cal"), std::to_string(before.calADC_At_200) + "," +
                                    std::to_string(before.calADC_At_300 + 2) + "," +
                                    std::to_string(before.calADC_At_400));
}

}  // namespace
}  // namespace tipctl::screens_test
