// Scheduled changes of the digital inputs the world drives (knob lines, button, stand switch),
// taken by the chip model in time order.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "chip_side.h"

namespace tipctl::world {

class InputTimeline {
 public:
  // Levels before any change: knob lines high (at a detent), button released (high), iron in the
  // stand (wake low).
  InputTimeline();

  // Level of `pin` before any change (only before changes are scheduled or taken).
  void setInitial(Pin pin, bool level) { levels_[key(pin)] = planned_[key(pin)] = level; }
  // Schedules `pin` to go to `level` at timeNs (changes at one time keep their order).
  void schedule(uint64_t timeNs, Pin pin, bool level);
  // Level the pin has now, and the level it will have after every scheduled change.
  bool level(Pin pin) const { return levels_[key(pin)]; }
  bool plannedLevel(Pin pin) const { return planned_[key(pin)]; }
  // Latest time at which a change of `pin` is scheduled (0 if none is).
  uint64_t lastScheduled(Pin pin) const { return lastScheduled_[key(pin)]; }

  uint64_t nextTime() const { return changes_.empty() ? kNever : changes_.begin()->first.first; }
  std::optional<InputChange> take(uint64_t upToNs);

 private:
  static constexpr size_t key(Pin pin) { return static_cast<size_t>(pin.port) * 16u + pin.index; }

  std::map<std::pair<uint64_t, uint64_t>, std::pair<Pin, bool>> changes_;  // (time, order)
  uint64_t order_ = 0;
  std::array<bool, 32> levels_{};
  std::array<bool, 32> planned_{};
  std::array<uint64_t, 32> lastScheduled_{};
};

}  // namespace tipctl::world
