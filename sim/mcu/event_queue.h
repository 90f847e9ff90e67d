// The virtual board's one event queue: actions at points of virtual time, taken in the order
// time, then exception number (the chip's order among simultaneous interrupts), then insertion.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace tipctl::sim {

class EventQueue {
 public:
  using Action = std::function<void()>;

  // `order` is the exception number of the interrupt the action raises (0 for internal actions,
  // which then go first among simultaneous events).
  void schedule(uint64_t timeNs, uint8_t order, Action action) {
    heap_.push(Event{timeNs, order, nextSeq_++, std::move(action)});
  }
  bool empty() const { return heap_.empty(); }
  uint64_t nextTime() const { return heap_.top().timeNs; }
  // Removes the earliest event and returns its action.
  Action pop() {
    Action action = std::move(const_cast<Event&>(heap_.top()).action);
    heap_.pop();
    return action;
  }
  size_t size() const { return heap_.size(); }

 private:
  struct Event {
    uint64_t timeNs;
    uint8_t order;
    uint64_t seq;
    Action action;
  };
  struct Later {
    bool operator()(const Event& a, const Event& b) const {
      if (a.timeNs != b.timeNs) return a.timeNs > b.timeNs;
      if (a.order != b.order) return a.order > b.order;
      return a.seq > b.seq;
    }
  };
  std::priority_queue<Event, std::vector<Event>, Later> heap_;
  uint64_t nextSeq_ = 0;
};

}  // namespace tipctl::sim
