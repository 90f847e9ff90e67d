// The knob's edge sequences: quadrature per detent (B falls first clockwise), bounce, button.
#include <gtest/gtest.h>

#include <vector>

#include "world/knob.h"

namespace tipctl::world {
namespace {

// Builds a Knob on an InputTimeline, asks for turns and presses at given nanosecond times, and
// compares the edges taken back out with sequences worked out by hand. The timeline is the only
// link between the two halves, so the actions are queued first and drain then empties it. Each
// case has its own timeline and knob, so nothing carries over.
constexpr uint64_t kMs = 1'000'000;

struct Edge {
  uint64_t t;
  char line;  // 'A', 'B' or 'P' (push button)
  bool level;
  friend bool operator==(const Edge&, const Edge&) = default;
};

std::vector<Edge> drain(InputTimeline& inputs) {
  std::vector<Edge> edges;
  while (auto c = inputs.take(kNever - 1)) {
    // Any pin other than A and B is reported as 'P', so a change on an unrelated input would show
    // up as a button edge.
    const char line = c->pin == pins::kKnobA ? 'A' : c->pin == pins::kKnobB ? 'B' : 'P';
    edges.push_back({c->timeNs, line, c->level});
  }
  return edges;
}

TEST(Knob, OneDetentRunsThroughFourQuadratureStates) {
  const struct {
    int detents;
    std::vector<Edge> edges;
  } cases[] = {
      {+1, {{10 * kMs, 'B', 0}, {12 * kMs, 'A', 0}, {14 * kMs, 'B', 1}, {16 * kMs, 'A', 1}}},
      {-1, {{10 * kMs, 'A', 0}, {12 * kMs, 'B', 0}, {14 * kMs, 'A', 1}, {16 * kMs, 'B', 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detents);
    InputTimeline inputs;
    Knob knob(inputs, KnobParams{});
    knob.turn(c.detents, 10 * kMs);
    EXPECT_EQ(drain(inputs), c.edges);
    EXPECT_TRUE(inputs.level(pins::kKnobA) && inputs.level(pins::kKnobB)) << "back at a detent";
  }
}

TEST(Knob, ActionsQueueBehindEachOtherAndBounceAddsGlitches) {
  InputTimeline inputs;
  Knob knob(inputs, KnobParams{2 * kMs, 10 * kMs, 1, 50'000});
  knob.turn(+1, 0);
  const uint64_t released = knob.press(500 * kMs, 0);  // starts after the turn
  const std::vector<Edge> edges = drain(inputs);
  // Four turn edges and two button edges, each tripled by its glitch pair, make 12 + 6 = 18; index
  // 12 is therefore the first button edge.
  ASSERT_EQ(edges.size(), 4u * 3 + 2 * 3);  // each clean edge preceded by one glitch pair
  EXPECT_EQ(edges[0], (Edge{0, 'B', 0}));
  EXPECT_EQ(edges[1], (Edge{50'000, 'B', 1}));
  EXPECT_EQ(edges[2], (Edge{100'000, 'B', 0}));
  EXPECT_EQ(edges.back(), (Edge{released, 'P', 1}));
  EXPECT_GT(edges[12].t, edges[11].t) << "the press begins after the turn has ended";
  EXPECT_EQ(edges[12].line, 'P');
}

}  // namespace
}  // namespace tipctl::world
