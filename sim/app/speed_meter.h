// The speed a paced run reaches, for the status pane: simulated seconds per wall-clock second
// over the last second of wall time, counted only since the speed asked for last changed, so
// that the figure follows a change at once instead of averaging the old speed in.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include "scenario/station_control.h"

namespace tipctl::app {

class SpeedMeter {
 public:
  using WallClock = std::chrono::steady_clock;

  // Wall-clock and simulated time once a frame's simulation is done.
  void note(WallClock::time_point wall, scenario::Nanoseconds sim);
  // The speed asked for changed: what was measured before no longer counts.
  void restart() { looks_.clear(); }
  // Simulated seconds per wall second over the window; none until two looks span some wall time.
  std::optional<double> speed() const;

 private:
  static constexpr WallClock::duration kWindow = std::chrono::seconds(1);
  struct Look {
    WallClock::time_point wall;
    scenario::Nanoseconds sim;
  };
  std::deque<Look> looks_;  // oldest first; the first one at or before the window's start
};

}  // namespace tipctl::app
