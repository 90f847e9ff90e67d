// The status pane's measured speed, on a fake wall clock: frames every 33 ms, each bringing
// simulated time up to the wall clock at the speed of its phase.
#include "app/speed_meter.h"

#include <gtest/gtest.h>

#include <vector>

namespace tipctl::app {
namespace {

using namespace std::chrono_literals;

struct Phase {
  double speed;  // simulated seconds per wall second the frames make
  bool asked;    // the phase starts with a change of the speed asked for
  std::chrono::milliseconds lasting;
};

// What the pane would show at the end of each phase and 1 s into it.
struct Shown {
  std::vector<double> afterASecond, atTheEnd;
};

Shown run(const std::vector<Phase>& phases) {
  constexpr auto kFrame = 33ms;
  SpeedMeter meter;
  SpeedMeter::WallClock::time_point wall{};
  scenario::Nanoseconds sim = 0;
  double shown = 0;
  Shown result;
  for (const Phase& phase : phases) {
    if (phase.asked) meter.restart();
    for (auto t = 0ms; t < phase.lasting; t += kFrame) {
      wall += kFrame;
      sim += static_cast<scenario::Nanoseconds>(phase.speed * 33e6);
      meter.note(wall, sim);
      if (auto measured = meter.speed()) shown = *measured;
      if (t < 1s && t + kFrame >= 1s) result.afterASecond.push_back(shown);
    }
    result.atTheEnd.push_back(shown);
  }
  return result;
}

TEST(SpeedMeter, FollowsAChangeOfTheAskedSpeedAtOnce) {
  // 20x for a while, then - steps down to 10x, 5x, 2x and 1x, 100 ms apart.
  const Shown shown = run({{20, true, 3000ms},
                           {10, true, 100ms},
                           {5, true, 100ms},
                           {2, true, 100ms},
                           {1, true, 2000ms}});
  EXPECT_DOUBLE_EQ(shown.atTheEnd[0], 20);
  EXPECT_DOUBLE_EQ(shown.atTheEnd[1], 10);
  EXPECT_DOUBLE_EQ(shown.atTheEnd[3], 2);
  EXPECT_DOUBLE_EQ(shown.afterASecond[1], 1) << "a second after the last step";
}

// Without a change asked for (a machine that falls behind, or "max"), the figure is the speed
// over the last second.
TEST(SpeedMeter, FollowsTheReachedSpeedWithinASecond) {
  const Shown shown = run({{300, true, 2000ms}, {120, false, 1500ms}});
  EXPECT_DOUBLE_EQ(shown.atTheEnd[0], 300);
  EXPECT_NEAR(shown.afterASecond[1], 120, 1);
}

TEST(SpeedMeter, HasNoFigureBeforeTwoLooks) {
  SpeedMeter meter;
  EXPECT_FALSE(meter.speed());
  meter.note(SpeedMeter::WallClock::time_point{} + 1s, 0);
  EXPECT_FALSE(meter.speed());
  meter.note(SpeedMeter::WallClock::time_point{} + 2s, 2 * scenario::kSecond);
  EXPECT_DOUBLE_EQ(*meter.speed(), 2);
}

}  // namespace
}  // namespace tipctl::app
