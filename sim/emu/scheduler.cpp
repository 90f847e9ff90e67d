// Cycle counter and event queue of the emulated chip.
#include "scheduler.h"

#include <stdexcept>

namespace tipctl::emu {

Scheduler::EventId Scheduler::schedule(Cycles at, Action action) {
  uint32_t slot;
  if (freeSlots_.empty()) {
    // The slot number must fit in the low kSlotBits of the id.
    if (slots_.size() == (size_t{1} << kSlotBits)) throw std::length_error("too many events");
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  }
  slots_[slot].action = std::move(action);
  // The blank entry only makes room; siftUp() writes the real one.
  heap_.push_back(Entry{});
  siftUp(static_cast<uint32_t>(heap_.size() - 1), Entry{at, nextSequence_++, slot});
  return (slots_[slot].generation << kSlotBits) | slot;
}

void Scheduler::cancel(EventId id) {
  const auto slot = static_cast<uint32_t>(id & ((EventId{1} << kSlotBits) - 1));
  if (slot >= slots_.size()) return;
  Slot& s = slots_[slot];
  // A freed slot has a newer generation, so an old id does nothing. An event now running is not
  // queued, so cancelling itself cannot free its slot twice.
  if (s.generation != id >> kSlotBits || s.heapIndex == kNotQueued) return;
  removeEntry(s.heapIndex);
  freeSlot(slot);
}

unsigned Scheduler::runDue() {
  unsigned ran = 0;
  // The front is read anew each time, so an event that an action schedules for now_ or earlier
  // still runs in this call.
  while (!heap_.empty() && heap_.front().at <= now_) {
    const uint32_t slot = heap_.front().slot;
    removeEntry(0);
    // Runs in place: the slot is not free yet, so nothing the action schedules can reuse it.
    slots_[slot].action();
    freeSlot(slot);
    ++ran;
  }
  return ran;
}

void Scheduler::place(uint32_t index, const Entry& e) {
  // Heap and heapIndex change together here, which lets cancel() find an entry without a search.
  heap_[index] = e;
  slots_[e.slot].heapIndex = index;
}

void Scheduler::siftUp(uint32_t index, Entry e) {
  while (index > 0) {
    const uint32_t parent = (index - 1) / 2;
    if (!earlier(e, heap_[parent])) break;
    place(index, heap_[parent]);
    index = parent;
  }
  place(index, e);
}

void Scheduler::siftDown(uint32_t index, Entry e) {
  const auto n = static_cast<uint32_t>(heap_.size());
  for (;;) {
    uint32_t child = 2 * index + 1;
    if (child >= n) break;
    if (child + 1 < n && earlier(heap_[child + 1], heap_[child])) ++child;
    if (!earlier(heap_[child], e)) break;
    place(index, heap_[child]);
    index = child;
  }
  place(index, e);
}

// Takes the entry at `index` out of the heap; its slot stays as it is.
void Scheduler::removeEntry(uint32_t index) {
  slots_[heap_[index].slot].heapIndex = kNotQueued;
  const Entry last = heap_.back();
  heap_.pop_back();
  if (index == heap_.size()) return;
  // The last entry may come from another branch and belong higher. In 1, 10, 2, 11, 12, 3, 4,
  // removing the 11 puts 4 under 10, so it must go up.
  if (index > 0 && earlier(last, heap_[(index - 1) / 2])) {
    siftUp(index, last);
  } else {
    siftDown(index, last);
  }
}

void Scheduler::freeSlot(uint32_t slot) {
  Slot& s = slots_[slot];
  s.action = nullptr;
  // Makes ids already handed out for this slot stale.
  ++s.generation;
  freeSlots_.push_back(slot);
}

void Scheduler::setSysclkHz(uint32_t hz) {
  if (hz == sysclkHz_) return;
  // Must come first, as nanosAt() still needs the old rate and segment: 8000 cycles at 8 MHz stay
  // 1 ms after a switch to 72 MHz.
  segmentStartNs_ = nanosAt(now_);
  segmentStartCycles_ = now_;
  sysclkHz_ = hz;
}

uint64_t Scheduler::nanosAt(Cycles t) const {
  // In 64 bits the product would overflow after about 1.8e10 cycles, some 256 s at 72 MHz.
  const unsigned __int128 dc = t - segmentStartCycles_;
  return segmentStartNs_ + static_cast<uint64_t>(dc * 1'000'000'000u / sysclkHz_);
}

Cycles Scheduler::cyclesAtNanos(uint64_t ns) const {
  if (ns <= segmentStartNs_) return segmentStartCycles_;
  const unsigned __int128 dn = ns - segmentStartNs_;
  // Rounds up so that the time is really reached: at 72 MHz, 100 ns is 7.2 cycles and gives 8; 7
  // would be only 97 ns.
  return segmentStartCycles_ +
         static_cast<Cycles>((dn * sysclkHz_ + 999'999'999u) / 1'000'000'000u);
}

}  // namespace tipctl::emu
