// Measured speed over a sliding window of wall time.
#include "speed_meter.h"

namespace tipctl::app {

void SpeedMeter::note(WallClock::time_point wall, scenario::Nanoseconds sim) {
  looks_.push_back({wall, sim});
  // Keep one look at or before the window's start, so the window spans a whole second.
  while (looks_.size() > 2 && looks_[1].wall <= wall - kWindow) looks_.pop_front();
}

std::optional<double> SpeedMeter::speed() const {
  if (looks_.size() < 2) return std::nullopt;
  const Look& first = looks_.front();
  const Look& last = looks_.back();
  const double wallSeconds = std::chrono::duration<double>(last.wall - first.wall).count();
  if (wallSeconds <= 0) return std::nullopt;
  return static_cast<double>(last.sim - first.sim) / scenario::kSecond / wallSeconds;
}

}  // namespace tipctl::app
