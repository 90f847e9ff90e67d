// Cycle counter and event queue of the emulated chip.
#include "scheduler.h"

namespace tipctl::emu {

// Events sit in a map ordered by due cycle and then id, while pending_ leads from an id back to
// its due cycle so that cancel() can rebuild the key; both tables must change together. Time is
// moved by advanceTo() and events are run separately by runDue().
void Scheduler::advanceTo(Cycles t) {
  if (t > now_) now_ = t;
}

Scheduler::EventId Scheduler::schedule(Cycles at, Action action) {
  const EventId id = nextId_++;
  events_.emplace(Key{at, id}, std::move(action));
  pending_.emplace(id, at);
  return id;
}

void Scheduler::cancel(EventId id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  events_.erase(Key{it->second, id});
  pending_.erase(it);
}

Cycles Scheduler::nextEventTime() const {
  return events_.empty() ? kNever : events_.begin()->first.first;
}

unsigned Scheduler::runDue() {
  unsigned ran = 0;
  while (!events_.empty() && events_.begin()->first.first <= now_) {
    // The event leaves both tables before its action runs, so the action may schedule or cancel
    // events, even itself.
    auto node = events_.extract(events_.begin());
    pending_.erase(node.key().second);
    node.mapped()();
    ++ran;
  }
  return ran;
}

void Scheduler::setSysclkHz(uint32_t hz) {
  if (hz == sysclkHz_) return;
  // The elapsed cycles must be converted at the old frequency, before it is replaced.
  segmentStartNs_ = nanosAt(now_);
  segmentStartCycles_ = now_;
  sysclkHz_ = hz;
}

uint64_t Scheduler::nanosAt(Cycles t) const {
  const unsigned __int128 dc = t - segmentStartCycles_;
  return segmentStartNs_ + static_cast<uint64_t>(dc * 1'000'000'000u / sysclkHz_);
}

Cycles Scheduler::cyclesAtNanos(uint64_t ns) const {
  if (ns <= segmentStartNs_) return segmentStartCycles_;
  const unsigned __int128 dn = ns - segmentStartNs_;
  // Rounds up so the time is really reached: 100 ns at 72 MHz is 7.2 cycles and gives 8.
  return segmentStartCycles_ +
         static_cast<Cycles>((dn * sysclkHz_ + 999'999'999u) / 1'000'000'000u);
}

}  // namespace tipctl::emu
