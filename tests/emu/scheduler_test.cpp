// Cycle counter and event queue: order of events, cancellation, cycle/nanosecond conversion.
#include "emu/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace tipctl::emu {
namespace {

TEST(Scheduler, RunsDueEventsInTimeThenSchedulingOrder) {
  Scheduler s;
  std::vector<int> ran;
  s.schedule(20, [&] { ran.push_back(3); });
  s.schedule(10, [&] { ran.push_back(1); });
  s.schedule(10, [&] { ran.push_back(2); });
  const auto cancelled = s.schedule(15, [&] { ran.push_back(99); });
  s.cancel(cancelled);
  s.cancel(cancelled);  // harmless twice
  s.advanceTo(19);
  EXPECT_EQ(s.runDue(), 2u);
  EXPECT_EQ(s.nextEventTime(), 20u);
  s.advanceTo(20);
  s.runDue();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s.nextEventTime(), kNever);
}

TEST(Scheduler, EventScheduledForNowByAnEventRunsInTheSamePass) {
  Scheduler s;
  int ran = 0;
  s.schedule(5, [&] {
    s.schedule(5, [&] { ++ran; });
    ++ran;
  });
  s.advanceTo(5);
  s.runDue();
  EXPECT_EQ(ran, 2);
}

TEST(Scheduler, AnIdThatRanOrWasCancelledNeverCancelsTheEventAfterIt) {
  Scheduler s;
  std::vector<int> ran;
  const auto done = s.schedule(1, [&] { ran.push_back(1); });
  const auto dropped = s.schedule(2, [&] { ran.push_back(99); });
  s.advanceTo(1);
  s.runDue();
  s.cancel(dropped);
  s.schedule(3, [&] { ran.push_back(3); });  // these two take the freed places
  s.schedule(4, [&] { ran.push_back(4); });
  s.cancel(done);
  s.cancel(dropped);
  s.cancel(0);  // the "no event" id of the models
  s.advanceTo(10);
  s.runDue();
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

// Many events at few distinct times (ties go by scheduling order), a third of them cancelled in
// random order: the rest run sorted as a plain list would sort them.
TEST(Scheduler, CancellingAnyEventsLeavesTheOthersInTimeThenSchedulingOrder) {
  std::mt19937 random(7);
  constexpr int kEvents = 60;
  for (int round = 0; round < 20; ++round) {
    Scheduler s;
    std::vector<Scheduler::EventId> ids(kEvents);
    std::vector<Cycles> at(kEvents);
    std::vector<int> ran;
    for (int i = 0; i < kEvents; ++i) {
      at[i] = random() % 8;
      ids[i] = s.schedule(at[i], [&ran, i] { ran.push_back(i); });
    }
    std::vector<int> order(kEvents);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    order.resize(kEvents / 3);
    for (int i : order) s.cancel(ids[i]);
    std::vector<int> want;
    for (int i = 0; i < kEvents; ++i) {
      if (std::find(order.begin(), order.end(), i) == order.end()) want.push_back(i);
    }
    std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return at[a] < at[b]; });
    s.advanceTo(8);
    s.runDue();
    EXPECT_EQ(ran, want) << "round " << round;
  }
}

TEST(Scheduler, AnEventCancelsOthersAndItselfAsItRuns) {
  Scheduler s;
  std::vector<int> ran;
  Scheduler::EventId self = 0, sameTime = 0, later = 0;
  self = s.schedule(5, [&] {
    ran.push_back(1);
    s.cancel(self);
    s.cancel(sameTime);
    s.cancel(later);
  });
  sameTime = s.schedule(5, [&] { ran.push_back(2); });
  later = s.schedule(6, [&] { ran.push_back(3); });
  s.schedule(6, [&] { ran.push_back(4); });
  s.advanceTo(6);
  s.runDue();
  EXPECT_EQ(ran, (std::vector<int>{1, 4}));
}

TEST(Scheduler, NanosecondsFollowTheClockSwitch) {
  Scheduler s;  // 8 MHz after reset: 125 ns per cycle
  s.advanceTo(80);
  EXPECT_EQ(s.nanos(), 10'000u);
  s.setSysclkHz(48'000'000);
  s.advanceTo(80 + 48);
  EXPECT_EQ(s.nanos(), 11'000u);
  EXPECT_EQ(s.cyclesAtNanos(11'000), 128u);
  EXPECT_EQ(s.cyclesAtNanos(11'001), 129u);  // rounds up to the first cycle at or after
}

}  // namespace
}  // namespace tipctl::emu
