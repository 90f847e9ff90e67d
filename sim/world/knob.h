// The rotary encoder and its push button as a person works them: detents become quadrature edge
// sequences on lines A (PB1) and B (PB0), presses become button-low windows on PB5.
#pragma once

#include <cstdint>

#include "input_timeline.h"

namespace tipctl::world {

// A hand's press-and-turn: the button goes down a moment before the turn and stays down well
// after it. The firmware takes the knob's events once per user-interface pass (one every 200 ms
// or a little more) and reports a turn as pressed only if the button is still down at that pass,
// so the hold after the last detent must outlast a whole pass period.
inline constexpr uint64_t kPressTurnLeadNs = 50'000'000;
inline constexpr uint64_t kPressTurnTrailNs = 300'000'000;

struct KnobParams {
  uint64_t edgeSpacingNs = 2'000'000;     // between the four edges of one detent
  uint64_t detentSpacingNs = 10'000'000;  // from the last edge of a detent to the next detent
  uint32_t bounces = 0;                   // extra glitch pairs before every clean edge
  uint64_t bounceSpacingNs = 50'000;      // between glitch edges
};

// Every action starts at `startNs` or, if the knob is still busy with an earlier action, right
// after that one; each returns the time at which it is finished.
class Knob {
 public:
  Knob(InputTimeline& inputs, const KnobParams& params) : in_(inputs), p_(params) {}

  // Turns `detents` detents: positive is clockwise (+1 each, line B falls first).
  uint64_t turn(int detents, uint64_t startNs);
  // Holds the button down for holdNs, then releases it.
  uint64_t press(uint64_t holdNs, uint64_t startNs);
  // Presses the button, waits leadNs, turns `detents`, waits trailNs, releases.
  uint64_t pressAndTurn(int detents, uint64_t startNs, uint64_t leadNs = kPressTurnLeadNs,
                        uint64_t trailNs = kPressTurnTrailNs);

  KnobParams& params() { return p_; }
  uint64_t busyUntil() const { return busyUntil_; }

 private:
  uint64_t begin(uint64_t startNs) const { return startNs > busyUntil_ ? startNs : busyUntil_; }
  // One clean edge at t, preceded by the configured bounce; returns the time of the clean edge.
  uint64_t edge(uint64_t t, Pin pin, bool level);
  uint64_t detent(uint64_t t, bool clockwise);

  InputTimeline& in_;
  KnobParams p_;
  uint64_t busyUntil_ = 0;
};

}  // namespace tipctl::world
