// The schedule of digital input changes.
#include "input_timeline.h"

namespace tipctl::world {

// Keeps pending level changes in a map sorted by time, beside two sets of levels: schedule()
// updates the planned level at once, while take() moves the current level only when it hands the
// change out.
InputTimeline::InputTimeline() {
  for (Pin pin : {pins::kKnobA, pins::kKnobB, pins::kButton}) {
    levels_[key(pin)] = true;
    planned_[key(pin)] = true;
  }
}

void InputTimeline::schedule(uint64_t timeNs, Pin pin, bool level) {
  // The running number keeps keys unique, so no change is lost when times coincide.
  changes_.emplace(std::make_pair(timeNs, order_++), std::make_pair(pin, level));
  planned_[key(pin)] = level;
  if (timeNs > lastScheduled_[key(pin)]) lastScheduled_[key(pin)] = timeNs;
}

std::optional<InputChange> InputTimeline::take(uint64_t upToNs) {
  if (changes_.empty() || changes_.begin()->first.first > upToNs) return std::nullopt;
  const auto it = changes_.begin();
  const InputChange change{it->first.first, it->second.first, it->second.second};
  changes_.erase(it);
  levels_[key(change.pin)] = change.level;
  return change;
}

}  // namespace tipctl::world
