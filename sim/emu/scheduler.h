// Virtual time of the emulated chip: one cycle counter of the system clock and the event queue
// that the peripheral models and the world schedule on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

namespace tipctl::emu {

using Cycles = uint64_t;
constexpr Cycles kNever = UINT64_MAX;

// Cycle counter plus events ordered by (time, order of scheduling). Every peripheral clock of the
// chip is an integer division of SYSCLK, so peripheral periods are exact cycle counts; the
// conversion to nanoseconds follows the SYSCLK frequency in force, segment by segment.
class Scheduler {
 public:
  using EventId = uint64_t;
  using Action = std::function<void()>;

  Cycles now() const { return now_; }
  // Moves the counter forward (never backward); events are not run here.
  void advanceTo(Cycles t);

  // Runs `action` when the counter reaches `at` (at or before now: at the next runDue()).
  EventId schedule(Cycles at, Action action);
  // Cancelling an event that already ran or was cancelled is harmless.
  void cancel(EventId id);
  // Earliest pending event time, or kNever.
  Cycles nextEventTime() const;
  // Runs every event due at or before now(), in order; events scheduled meanwhile for a time at
  // or before now() also run. Returns how many ran.
  unsigned runDue();

  // Virtual time of cycle 0 (a chip powered up later in a running world).
  void setStartNanos(uint64_t ns) { segmentStartNs_ = ns; }
  // The system clock frequency from now on (the RCC model calls this on a clock switch).
  void setSysclkHz(uint32_t hz);
  uint32_t sysclkHz() const { return sysclkHz_; }
  // Virtual time in nanoseconds of a cycle count at or after the last frequency change.
  uint64_t nanosAt(Cycles t) const;
  uint64_t nanos() const { return nanosAt(now_); }
  // First cycle count whose time is at or after `ns` (ns at or after the last change).
  Cycles cyclesAtNanos(uint64_t ns) const;

 private:
  using Key = std::pair<Cycles, EventId>;
  Cycles now_ = 0;
  EventId nextId_ = 1;
  std::map<Key, Action> events_;
  std::unordered_map<EventId, Cycles> pending_;
  uint32_t sysclkHz_ = 8'000'000;  // HSI after reset
  Cycles segmentStartCycles_ = 0;
  uint64_t segmentStartNs_ = 0;
};

}  // namespace tipctl::emu
