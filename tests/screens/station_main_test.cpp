// Power-up and the main screen on the virtual station, driven through the knob and the stand.
#include <algorithm>
#include <cstdio>

#include "adc_global.h"
#include "buzzer.h"
#include "iron.h"
#include "settings.h"
#include "splash_logo.h"
#include "station_ui.h"
#include "tempsensors.h"

namespace tipctl::screens_test {
namespace {

using image::MonoImage;

TEST_F(StationUi, BootShowsTheLogoThenTheMainScreen) {
  station.boot();
  station.runForMs(500);
  const MonoImage logoPicture = MonoImage::fromPageLayout(logo, LOGO_WIDTH, LOGO_HEIGHT);
  EXPECT_EQ(panel().crop(22, 15, LOGO_WIDTH, LOGO_HEIGHT), logoPicture);
  EXPECT_EQ(panel().litCount(), logoPicture.litCount());

  // The splash screen goes after a little more than a second, at the first pass past 1000 ms.
  ASSERT_TRUE(station.runUntil(
      [&] { return panel().crop(22, 15, LOGO_WIDTH, LOGO_HEIGHT) != logoPicture; }, 1000));
  const double shownAtMs = station.nowMs();
  EXPECT_GT(shownAtMs, 1000);
  EXPECT_LT(shownAtMs, 1600);
  EXPECT_TRUE(shows(1, 1, FONT_8X14, "STB:"));
}

TEST_F(StationUi, FirstDetentWakesTheIronThenTheNextOnesSetTheTemperature) {
  bootToMain();
  ASSERT_EQ(getCurrentMode(), mode_standby);
  const uint16_t stored = systemSettings.setTemperature;

  turn(1);
  EXPECT_EQ(getCurrentMode(), mode_set);
  EXPECT_EQ(getSetTemperature(), stored);

  turn(2);
  runMs(300);
  EXPECT_EQ(getSetTemperature(), stored + 2);
  EXPECT_TRUE(shows(36, 1, FONT_8X14, std::to_string(stored + 2), true));  // editing: inverted
}

TEST_F(StationUi, LongClickBoostsAndTheFieldShowsTheBoostTemperature) {
  bootToMain();
  turn(1);  // set mode
  longClick();
  EXPECT_EQ(getCurrentMode(), mode_boost);
  runMs(300);
  EXPECT_TRUE(shows(1, 1, FONT_8X14, "BOO:"));
  EXPECT_TRUE(shows(36, 1, FONT_8X14, std::to_string(currentBoostSettings.temperature), true));
}

TEST_F(StationUi, ModeAndTipSelectorsApplyEachStep) {
  bootToMain();
  turn(1);   // set mode
  click();   // the set temperature is selected, no longer edited
  turn(-1);  // focus to the mode selector
  click();
  turn(1);  // set -> standby (wrapping)
  runMs(300);
  EXPECT_EQ(getCurrentMode(), mode_standby);
  EXPECT_TRUE(shows(1, 1, FONT_8X14, "STB:", true));
  click();   // done with the mode
  turn(-1);  // focus to the tip selector
  click();
  const uint8_t before = systemSettings.currentTip;
  const uint8_t after = (before + 1) % systemSettings.currentNumberOfTips;
  systemSettings.ironTips[after].PID.Kp = 0.0123;  // told apart from every factory tuning
  turn(1);
  runMs(300);
  EXPECT_EQ(systemSettings.currentTip, after);
  EXPECT_EQ(getCurrentTip(), &systemSettings.ironTips[after]);
  EXPECT_NEAR(proportionalGainInForce(), 0.0123, 1e-9) << "the controller runs the tip's tuning";
  // The choice is stored at once: the page holds the new index.
  const auto& page = station.flash().image();
  EXPECT_EQ(page[offsetof(systemSettings_t, currentTip)], after);
  EXPECT_TRUE(shows(1, 50, FONT_8X14, systemSettings.ironTips[after].name, true));
}

TEST_F(StationUi, PressAndTurnOpensTheMenuAndComesBackWithTheFocusKept) {
  bootToMain();
  turn(1);
  click();
  turn(1);  // the tip selector is selected
  pressTurn(+1);
  EXPECT_TRUE(shows(10, 0, FONT_8X14, "Settings"));
  pressTurn(-1);
  EXPECT_TRUE(shows(1, 1, FONT_8X14, "SET:"));
  click();  // still the tip selector: the click starts editing it
  runMs(300);
  EXPECT_TRUE(
      shows(1, 50, FONT_8X14, systemSettings.ironTips[systemSettings.currentTip].name, true));
}

TEST_F(StationUi, NoIronWithTheAlarmWhileTheTipIsOut) {
  bootToMain();
  station.world().removeTip();
  runMs(1000);
  EXPECT_GT(iron_temp_adc_avg, NO_IRON_ADC);
  std::printf("removed tip reads %u counts\n", iron_temp_adc_avg);
  EXPECT_TRUE(shows(20, 25, FONT_12X20, "NO IRON"));
  // The alarm toggles the buzzer about every 0.8 s.
  int changes = 0;
  bool level = station.world().buzzerLevel();
  for (int i = 0; i < 40; i++) {
    runMs(100);
    if (station.world().buzzerLevel() != level) changes++;
    level = station.world().buzzerLevel();
  }
  EXPECT_GE(changes, 3);

  station.world().insertTip(
      world::simTip(sim::StationConfig::forProfile(TIPCTL_FACTORY_PROFILE).tip));
  runMs(1000);
  EXPECT_LE(iron_temp_adc_avg, NO_IRON_ADC);
  EXPECT_FALSE(shows(20, 25, FONT_12X20, "NO IRON"));
  EXPECT_TRUE(shows(81, 25, FONT_12X20,
                    "\xA7"
                    "C"));
  runMs(1000);
  EXPECT_FALSE(station.world().buzzerLevel());
}

// The hottest a tip in use gets (boost at the editors' 450 C limit, held) reads well below the
// open-input threshold, so the station never mistakes a hot tip for a missing one.
TEST_F(StationUi, AHotTipIsNeverTakenForAMissingOne) {
  bootToMain();
  currentBoostSettings.temperature = 450;
  currentBoostSettings.time = 600;
  turn(1);
  longClick();
  uint16_t hottest = 0;
  for (int i = 0; i < 240; i++) {
    runMs(500);
    hottest = std::max(hottest, static_cast<uint16_t>(iron_temp_adc_avg));
  }
  EXPECT_GT(station.world().tipBodyC(), 400);
  EXPECT_LE(hottest, NO_IRON_ADC);
  std::printf("hottest reading %u counts at %.0f C, NO_IRON_ADC %u\n", hottest,
              station.world().tipBodyC(), NO_IRON_ADC);
  EXPECT_FALSE(shows(20, 25, FONT_12X20, "NO IRON"));
}

}  // namespace
}  // namespace tipctl::screens_test
