// One golden picture per screen state worth seeing, each reached by driving the knob from the
// main screen as a person would. Regenerate on purpose with TIPCTL_REGENERATE_GOLDEN=1.
#include <functional>

#include "adc_global.h"
#include "screens_fixture.h"

namespace tipctl::screens_test {
namespace {

struct GoldenCase {
  const char* name;
  std::function<void(ScreensTest&)> drive;
};

// Runs the calibration, confirming each preset value, until `steps` points are confirmed (3
// shows the result); with waitForInput the next point is reached and its input screen opened.
void calibrate(ScreensTest& t, int steps, bool waitForInput) {
  t.openMenuItem(CALIBRATION_ITEM);
  for (int s = 0; s < steps; s++) {
    iron_temp_adc_avg = static_cast<uint16_t>(1300 + 900 * s);
    reachSetTemperature();
    t.pass();               // to the input screen
    if (s == 0) t.turn(1);  // focus to OK, where it stays for the later points
    t.click();
  }
  if (waitForInput) {
    reachSetTemperature();
    t.pass();
  }
}

const GoldenCase kCases[] = {
    {"main_set",
     [](ScreensTest& t) {
       setCurrentMode(mode_set);
       model().tipTemperature = 318;
       model().power = 42;
       t.pass();
     }},
    {"main_boost",
     [](ScreensTest& t) {
       t.longClick();
       model().tipTemperature = 396;
       model().power = 100;
       t.pass();
     }},
    {"main_sleep",
     [](ScreensTest& t) {
       setCurrentMode(mode_sleep);
       model().tipTemperature = 101;
       t.pass();
     }},
    {"main_no_iron",
     [](ScreensTest& t) {
       iron_temp_adc_avg = 4095;
       t.pass();
     }},
    {"main_tip_selector_editing",
     [](ScreensTest& t) {
       t.turn(1);  // wakes into set mode
       t.click();  // ends editing of the set temperature
       t.turn(1);  // focus to the tip selector
       t.click();
     }},
    {"menu_scrolled",
     [](ScreensTest& t) {
       t.pressTurn(1);
       for (int i = 0; i < CALIBRATION_ITEM; i++) t.turn(1);
     }},
    {"pid_selected", [](ScreensTest& t) { t.openMenuItem(PID_ITEM); }},
    {"pid_editing",
     [](ScreensTest& t) {
       t.openMenuItem(PID_ITEM);
       t.turn(1);  // Ki
       t.click();
     }},
    {"pid_autotune_running",
     [](ScreensTest& t) {
       t.openMenuItem(PID_ITEM);
       for (int i = 0; i < 4; i++) t.turn(1);  // AUTO
       t.click();
     }},
    {"contrast_selected", [](ScreensTest& t) { t.openMenuItem(SCREEN_ITEM); }},
    {"contrast_editing",
     [](ScreensTest& t) {
       t.openMenuItem(SCREEN_ITEM);
       t.click();
       t.turn(-2);
       t.pass();
     }},
    {"boost_selected", [](ScreensTest& t) { t.openMenuItem(BOOST_ITEM); }},
    {"boost_editing",
     [](ScreensTest& t) {
       t.openMenuItem(BOOST_ITEM);
       t.turn(1);  // temperature
       t.click();
     }},
    {"sleep_selected", [](ScreensTest& t) { t.openMenuItem(SLEEP_ITEM); }},
    {"sleep_editing",
     [](ScreensTest& t) {
       t.openMenuItem(SLEEP_ITEM);
       t.turn(1);
       t.turn(1);  // standby time
       t.click();
     }},
    {"tips_list_with_add_new",
     [](ScreensTest& t) {
       t.openMenuItem(TIPS_ITEM);
       for (int i = 0; i < 4; i++) t.turn(1);  // past the four tips
     }},
    {"tips_list_full_scrolled",
     [](ScreensTest& t) {
       systemSettings.currentNumberOfTips = 10;
       t.openMenuItem(TIPS_ITEM);
       for (int i = 0; i < 10; i++) t.turn(1);  // past T9 straight to EXIT: no ADD NEW
     }},
    {"tip_editor_cursor",
     [](ScreensTest& t) {
       t.openMenuItem(TIPS_ITEM);
       t.turn(1);   // T1
       t.click();   // editor
       t.click();   // editing, cursor on the first character
       t.turn(-3);  // 'T' - 10
       t.click();   // cursor on the second character
     }},
    {"tip_editor_add_new",
     [](ScreensTest& t) {
       t.openMenuItem(TIPS_ITEM);
       for (int i = 0; i < 4; i++) t.turn(1);  // ADD NEW
       t.click();
     }},
    {"calibration_wait_200", [](ScreensTest& t) { t.openMenuItem(CALIBRATION_ITEM); }},
    {"calibration_input_200", [](ScreensTest& t) { calibrate(t, 0, true); }},
    {"calibration_wait_300", [](ScreensTest& t) { calibrate(t, 1, false); }},
    {"calibration_input_300", [](ScreensTest& t) { calibrate(t, 1, true); }},
    {"calibration_wait_400", [](ScreensTest& t) { calibrate(t, 2, false); }},
    {"calibration_input_400", [](ScreensTest& t) { calibrate(t, 2, true); }},
    {"calibration_succeeded", [](ScreensTest& t) { calibrate(t, 3, false); }},
    {"calibration_failed",
     [](ScreensTest& t) {
       t.openMenuItem(CALIBRATION_ITEM);
       for (int s = 0; s < 3; s++) {  // the same reading at every point
         iron_temp_adc_avg = 1500;
         reachSetTemperature();
         t.pass();
         if (s == 0) t.turn(1);
         t.click();
       }
     }},
    {"debug",
     [](ScreensTest& t) {
       iron_temp_adc_avg = 1987;
       model().termP = 12.7;
       model().termI = 5.2;
       model().termD = -3;
       model().error = 411;
       model().output = 17.5;
       t.openMenuItem(PID_ITEM);
       t.pressTurn(-1);
       t.pressTurn(-1);
     }},
    {"debug2",
     [](ScreensTest& t) {
       iron_temp_adc_avg = 1987;
       t.openMenuItem(PID_ITEM);
       t.pressTurn(-1);
     }},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class Golden : public ScreensTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(Golden, Picture) {
  skipSplash();
  GetParam().drive(*this);
  expectGolden(GetParam().name, panel());
}

INSTANTIATE_TEST_SUITE_P(Screens, Golden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tipctl::screens_test
