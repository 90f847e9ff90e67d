// Virtual time of the emulated chip: one cycle counter of the system clock and the event queue
// that the peripheral models and the world schedule on.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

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
  void advanceTo(Cycles t) {
    if (t > now_) now_ = t;
  }

  // Runs `action` when the counter reaches `at` (at or before now: at the next runDue()).
  EventId schedule(Cycles at, Action action);
  // Cancelling an event that already ran or was cancelled is harmless.
  void cancel(EventId id);
  // Earliest pending event time, or kNever.
  Cycles nextEventTime() const { return heap_.empty() ? kNever : heap_.front().at; }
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
  // Events wait in a binary min-heap of (time, sequence) entries; each names a slot that holds
  // its action and knows the entry's place in the heap, so a cancel removes it at once. An id is
  // the slot and the slot's generation, so an id that ran or was cancelled never names the
  // event that reuses its slot.
  struct Entry {
    Cycles at;
    uint64_t sequence;
    uint32_t slot;
  };
  struct Slot {
    Action action;
    uint64_t generation = 1;
    uint32_t heapIndex = kNotQueued;
  };
  static constexpr uint32_t kNotQueued = UINT32_MAX;
  static constexpr int kSlotBits = 24;  // ids: generation above the slot number, never 0
  static bool earlier(const Entry& a, const Entry& b) {
    return a.at != b.at ? a.at < b.at : a.sequence < b.sequence;
  }
  void place(uint32_t index, const Entry& e);
  void siftUp(uint32_t index, Entry e);
  void siftDown(uint32_t index, Entry e);
  void removeEntry(uint32_t index);
  void freeSlot(uint32_t slot);

  Cycles now_ = 0;
  uint64_t nextSequence_ = 0;
  std::vector<Entry> heap_;
  std::deque<Slot> slots_;  // a deque: an action that runs keeps its place while it schedules
  std::vector<uint32_t> freeSlots_;
  uint32_t sysclkHz_ = 8'000'000;  // HSI after reset
  Cycles segmentStartCycles_ = 0;
  uint64_t segmentStartNs_ = 0;
};

}  // namespace tipctl::emu
