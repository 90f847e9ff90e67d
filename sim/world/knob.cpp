// Quadrature sequences and button windows of the knob.
#include "knob.h"

namespace tipctl::world {

// Turns hand movements into timed pin changes, scheduling a whole action ahead in one call. Times
// pass along a chain: edge() returns the time of its clean edge, and the detents, turns and
// presses build their next time from it. The shared busyUntil_ makes a later action wait for the
// earlier one.
uint64_t Knob::edge(uint64_t t, Pin pin, bool level) {
  for (uint32_t i = 0; i < p_.bounces; ++i) {
    in_.schedule(t, pin, level);
    in_.schedule(t + p_.bounceSpacingNs, pin, !level);
    t += 2 * p_.bounceSpacingNs;
  }
  in_.schedule(t, pin, level);
  return t;
}

uint64_t Knob::detent(uint64_t t, bool clockwise) {
  // Clockwise: B falls, A falls, B rises, A rises. Counter-clockwise: the same with A and B
  // swapped.
  const Pin first = clockwise ? pins::kKnobB : pins::kKnobA;
  const Pin second = clockwise ? pins::kKnobA : pins::kKnobB;
  t = edge(t, first, false) + p_.edgeSpacingNs;
  t = edge(t, second, false) + p_.edgeSpacingNs;
  t = edge(t, first, true) + p_.edgeSpacingNs;
  return edge(t, second, true);
}

uint64_t Knob::turn(int detents, uint64_t startNs) {
  uint64_t t = begin(startNs);
  const bool clockwise = detents > 0;
  const int count = detents > 0 ? detents : -detents;
  for (int i = 0; i < count; ++i) {
    t = detent(t, clockwise);
    if (i + 1 < count) t += p_.detentSpacingNs;
  }
  // With the default spacings and no bounces, two detents from 0 put edges at 0, 2, 4, 6 and 16,
  // 18, 20, 22 ms, and the knob stays busy until 24 ms.
  busyUntil_ = t + (count > 0 ? p_.edgeSpacingNs : 0);
  return t;
}

uint64_t Knob::press(uint64_t holdNs, uint64_t startNs) {
  const uint64_t down = edge(begin(startNs), pins::kButton, false);
  const uint64_t up = edge(down + holdNs, pins::kButton, true);
  busyUntil_ = up + p_.edgeSpacingNs;
  return up;
}

uint64_t Knob::pressAndTurn(int detents, uint64_t startNs, uint64_t leadNs, uint64_t trailNs) {
  const uint64_t down = edge(begin(startNs), pins::kButton, false);
  // turn() starts no earlier than busyUntil_, so this puts the first edge leadNs after the button
  // is down.
  busyUntil_ = down + leadNs;
  const uint64_t turned = turn(detents, busyUntil_);
  const uint64_t up = edge(turned + trailNs, pins::kButton, true);
  busyUntil_ = up + p_.edgeSpacingNs;
  return up;
}

}  // namespace tipctl::world
