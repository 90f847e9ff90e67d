// The value editors' limits and steps on the virtual station: a fast turn moves a value by 10,
// and no turn takes it past its editor's maximum.
#include <functional>

#include "settings.h"
#include "ssd1306.h"
#include "station_ui.h"

namespace tipctl::screens_test {
namespace {

struct LimitCase {
  const char* name;
  int menuRow;
  int fieldTab;
  // Must be at least 15, since the test starts that far below it.
  uint16_t max;
  std::function<uint16_t()> live;
  std::function<void(uint16_t)> setLive;  // as a debugger would write it
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by name in
// failure messages.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// For boost_time and contrast the maximum is also the largest value a uint16_t or uint8_t holds,
// so a step that wrapped there would show up as a small number.
const LimitCase kLimits[] = {
    {"sleep_time", MENU_SLEEP, 0, 999, [] { return currentSleepSettings.sleepTime; },
     [](uint16_t v) { currentSleepSettings.sleepTime = v; }},
    {"sleep_temperature", MENU_SLEEP, 1, 450, [] { return currentSleepSettings.sleepTemperature; },
     [](uint16_t v) { currentSleepSettings.sleepTemperature = v; }},
    {"standby_time", MENU_SLEEP, 2, 999, [] { return currentSleepSettings.standbyTime; },
     [](uint16_t v) { currentSleepSettings.standbyTime = v; }},
    {"boost_temperature", MENU_BOOST, 1, 450, [] { return currentBoostSettings.temperature; },
     [](uint16_t v) { currentBoostSettings.temperature = v; }},
    {"boost_time", MENU_BOOST, 0, 65535, [] { return currentBoostSettings.time; },
     [](uint16_t v) { currentBoostSettings.time = v; }},
    {"contrast", MENU_SCREEN, 0, 255, [] { return uint16_t{getContrast()}; },
     [](uint16_t v) { setContrast(static_cast<uint8_t>(v)); }},
};

class EditorLimit : public StationUi, public ::testing::WithParamInterface<LimitCase> {
 protected:
  // Three detents within one user-interface pass: a fast turn.
  void fastTurn(int direction) {
    // Starting right after a pass leaves a whole period for the three detents; a pass falling
    // between them would split the turn into slower steps.
    const uint64_t passes = station.runner().uiPasses();
    ASSERT_TRUE(station.runUntil([&] { return station.runner().uiPasses() != passes; }, 300));
    station.turn(3 * direction);
    // Longer than the period of about 200 ms, so the pass that takes the detents has run.
    runMs(260);
  }
};

TEST_P(EditorLimit, FastTurnsStepBy10AndStopAtTheMaximum) {
  const LimitCase& c = GetParam();
  bootToMain();
  // With a maximum of 999 the value goes 984, 994, 999, 999, 989.
  c.setLive(c.max - 15);
  openMenuItem(c.menuRow);
  turn(c.fieldTab);
  click();  // edit

  fastTurn(+1);
  EXPECT_EQ(c.live(), c.max - 5);
  // Only 5 are left here, so the step of 10 has to be cut short.
  fastTurn(+1);
  EXPECT_EQ(c.live(), c.max) << "a fast turn ends at the maximum";
  turn(1);
  EXPECT_EQ(c.live(), c.max) << "a step at the maximum stays there";
  // The full 10 comes off the maximum itself, so the turns beyond it left no surplus to undo
  // first.
  fastTurn(-1);
  EXPECT_EQ(c.live(), c.max - 10);
}

INSTANTIATE_TEST_SUITE_P(Screens, EditorLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tipctl::screens_test
