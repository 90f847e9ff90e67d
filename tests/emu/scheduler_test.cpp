// Cycle counter and event queue: order of events, cancellation, cycle/nanosecond conversion.
#include "emu/scheduler.h"

#include <gtest/gtest.h>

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
