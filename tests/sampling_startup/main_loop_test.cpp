// The main loop: the wake input's 500 ms rule and the user-interface cadence.
#include <gtest/gtest.h>

#include <vector>

#include "iron.h"
#include "main.h"
#include "station/station.h"

namespace {

using tipctl::sim::Station;

// In set mode with the factory sleep time of 0 s, the first measurement without activity puts
// the iron to sleep, so the mode shows when the main loop decided "no activity".
class WakeInput : public ::testing::Test {
 protected:
  void SetUp() override {
    station.boot();
    setCurrentMode(mode_set);
    station.runForMs(50);
    ASSERT_EQ(getCurrentMode(), mode_set);
  }
  // Runs until the iron sleeps; returns the virtual ms that took, or -1.
  double msUntilSleep(double timeoutMs) {
    const double start = station.nowMs();
    if (!station.runUntil([] { return getCurrentMode() == mode_sleep; }, timeoutMs)) return -1;
    return station.nowMs() - start;
  }

  Station station;
};

TEST_F(WakeInput, LowForMoreThan500msClearsActivity) {
  station.setInHand(false);
  station.runForMs(490);
  EXPECT_EQ(getCurrentMode(), mode_set) << "low for 500 ms or less keeps the user active";
  const double more = msUntilSleep(100);
  ASSERT_GE(more, 0) << "the iron never went to sleep";
  // Counted from the first measurement that saw the input low: more than 500 ms, and less than a
  // measurement period (about 2.75 ms) later, plus that pass's search for the sleep set point
  // (about 10 ms of CPU time on the chip).
  EXPECT_GT(490 + more, 500.0);
  EXPECT_LT(490 + more, 515.0);
}

TEST_F(WakeInput, ShortHighRestartsTheCount) {
  station.setInHand(false);
  station.runForMs(400);
  station.setInHand(true);  // one brief lift of the iron
  station.runForMs(10);
  station.setInHand(false);
  station.runForMs(490);
  EXPECT_EQ(getCurrentMode(), mode_set);
  EXPECT_GE(msUntilSleep(100), 0);
}

// One user-interface pass when more than 200 ms have passed since the end of the previous one.
TEST(UserInterfaceCadence, PassesAreJustOver200msApart) {
  Station station;
  std::vector<uint32_t> passTicks;
  uint64_t seen = 0;
  station.runUntil(
      [&] {
        if (station.runner().uiPasses() != seen) {
          seen = station.runner().uiPasses();
          passTicks.push_back(HAL_GetTick());
        }
        return false;
      },
      3000);

  ASSERT_GE(passTicks.size(), 10u);
  for (size_t i = 1; i < passTicks.size(); ++i) {
    const uint32_t gap = passTicks[i] - passTicks[i - 1];
    EXPECT_GT(gap, 200u) << "pass " << i;
    // 201 ms, plus a measurement branch that runs first in the same pass (its standby set point
    // search takes about 12 ms), plus the pass itself (about 9 ms): the emulated chip shows gaps
    // of 209 to 221 ms.
    EXPECT_LE(gap, 222u) << "pass " << i;
  }
}

}  // namespace
