// The gain editors on the virtual station: a detent moves the shown gain by 0.01 (0.00001), a
// fast turn by 1.00, and the limit of 655.35 neither wraps nor cuts down a larger gain.
#include "pid.h"
#include "settings.h"
#include "ssd1306.h"
#include "station_ui.h"

namespace tipctl::screens_test {
namespace {

struct GainTurn {
  const char* name;
  double gain;
  int detents;  // 0: one fast turn
  double after;
  const char* shown;
};

void PrintTo(const GainTurn& c, std::ostream* os) { *os << c.name; }

const GainTurn kTurns[] = {
    {"detent", 0.004007, 1, 0.00402, "4.02  "},
    {"fast_turn", 0.004007, 0, 0.00501, "5.01  "},
    {"to_the_limit", 0.65534, 2, 0.65535, "655.35"},
    {"beyond_the_limit", 0.8, 1, 0.8, "655.35"},
};

class GainEditor : public StationUi, public ::testing::WithParamInterface<GainTurn> {};

TEST_P(GainEditor, KpFieldStepsByItsScale) {
  const GainTurn& c = GetParam();
  bootToMain();
  currentPID.Kp = c.gain;
  openMenuItem(MENU_PID);
  click();  // edit Kp
  if (c.detents == 0) {
    station.turn(3);
    runMs(260);
  } else {
    turn(c.detents);
  }
  runMs(300);
  EXPECT_DOUBLE_EQ(currentPID.Kp, c.after);
  EXPECT_TRUE(shows(55, 17, FONT_6X8, c.shown, true));
}

INSTANTIATE_TEST_SUITE_P(Screens, GainEditor, ::testing::ValuesIn(kTurns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tipctl::screens_test
