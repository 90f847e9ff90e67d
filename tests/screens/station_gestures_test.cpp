// The knob gestures as the virtual station's controls make them, at any moment a person might.
#include "iron.h"
#include "oled.h"
#include "scenario/screen_names.h"
#include "station_ui.h"
#include "widgets.h"

namespace tipctl::screens_test {
namespace {

// Runs until the firmware has just sent a frame to the panel: a user-interface pass ended.
void runToUiPass(StationUi& t) {
  const uint32_t before = t.glass.dataBytes();
  ASSERT_TRUE(t.station.runUntil([&] { return t.glass.dataBytes() != before; }, 500));
}

// A press-and-turn of one detent, started at every phase of the user-interface period, opens
// the menu from the main screen and, once more, goes back: never a plain turn.
TEST_F(StationUi, PressTurnSwitchesScreensAtEveryPhaseOfTheUiPeriod) {
  constexpr int kPeriodMs = 201;  // passes run when more than 200 ms have gone by
  constexpr int kPhaseStepMs = 10;
  constexpr double kSettleMs = 700;  // the hold, the pass that takes it, and a margin
  bootToMain();
  for (int direction : {+1, -1}) {
    for (int phase = 0; phase <= kPeriodMs; phase += kPhaseStepMs) {
      SCOPED_TRACE("press-turn " + std::to_string(direction) + " at " + std::to_string(phase) +
                   " ms after a pass");
      const int set = getSetTemperature();
      runToUiPass(*this);
      runMs(phase);
      station.pressAndTurn(direction);
      runMs(kSettleMs);
      ASSERT_EQ(oled_currentScreenIndex(), screen_settings);
      runToUiPass(*this);
      runMs(phase);
      station.pressAndTurn(direction);
      runMs(kSettleMs);
      ASSERT_EQ(oled_currentScreenIndex(), screen_main);
      ASSERT_EQ(getSetTemperature(), set);
    }
  }
}

TEST(ScreenNames, AreTheFirmwaresScreenIndices) {
  const std::pair<int, const char*> firmware[] = {
      {screen_splash, "splash"},
      {screen_main, "main"},
      {screen_settings, "settings"},
      {screen_debug, "debug"},
      {screen_debug2, "debug2"},
      {screen_edit_pid, "edit_pid"},
      {screen_edit_sleep, "edit_sleep"},
      {screen_edit_contrast, "edit_contrast"},
      {screen_edit_boost, "edit_boost"},
      {screen_edit_iron_tips, "edit_iron_tips"},
      {screen_edit_tip_name, "edit_tip_name"},
      {screen_edit_calibration_wait, "edit_calibration_wait"},
      {screen_edit_calibration_input, "edit_calibration_input"},
  };
  ASSERT_EQ(std::size(scenario::kScreenNames), std::size(firmware));
  for (auto [index, name] : firmware) {
    EXPECT_STREQ(scenario::screenName(index), name);
    EXPECT_EQ(scenario::screenIndex(name), index);
  }
  for (int unregistered :
       {static_cast<int>(screen_last_scrollable), static_cast<int>(screen_edit_iron_tip), -1}) {
    EXPECT_STREQ(scenario::screenName(unregistered), "?");
  }
}

}  // namespace
}  // namespace tipctl::screens_test
