// What a value was over the recent past, for questions about past instants asked late (the
// virtual board writes an ADC word when the firmware reads it, some hundred microseconds after
// its sampling instant).
#pragma once

#include <deque>

namespace tipctl::world {

// Each value from the time it took effect on; a value replaced stays for keepNs after its
// successor took over. Times of set() never decrease.
template <typename T>
class RecentPast {
 public:
  RecentPast(T initial, double keepNs) : keepNs_(keepNs) { spans_.push_back({-1e300, initial}); }

  void set(double fromNs, const T& value) {
    spans_.push_back({fromNs, value});
    while (spans_.size() > 1 && spans_[1].fromNs < fromNs - keepNs_) spans_.pop_front();
  }
  const T& latest() const { return spans_.back().value; }
  // The value in effect at t (the oldest one kept, for a t before it).
  const T& at(double t) const {
    for (auto it = spans_.rbegin(); it != spans_.rend(); ++it)
      if (it->fromNs <= t) return it->value;
    return spans_.front().value;
  }

 private:
  struct Span {
    double fromNs;
    T value;
  };
  double keepNs_;
  std::deque<Span> spans_;
};

}  // namespace tipctl::world
