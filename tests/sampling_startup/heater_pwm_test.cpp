// The heater PWM as the firmware sets it up: TIM4 counts 48 MHz / 17 over 1501 counts, so the
// gate on PB8 runs at about 1881 Hz and full PID output (compare 1284) keeps it high for 1284 of
// those counts.
#include <gtest/gtest.h>

#include "station/station.h"

namespace {

using tipctl::sim::Station;

constexpr double kCountNs = 17.0 / 48.0 * 1000.0;  // one TIM4 count: 17 cycles at 48 MHz
constexpr double kPeriodNs = 1501.0 * kCountNs;    // 531.6 us
constexpr double kFullOutputHighNs = 1284.0 * kCountNs;

TEST(HeaterPwm, FullOutputRunsThePb8GateFor1284Of1501CountsAt1881Hz) {
  Station station;
  station.runForMs(1500);  // past the splash screen
  station.turn(1);         // the first detent wakes the iron into set mode: a cold tip, full output
  station.runForMs(1000);
  ASSERT_TRUE(
      station.runUntil([&] { return station.mcu().tim4().channelRunning(TIM_CHANNEL_3); }, 100));
  const auto drive = station.mcu().tim4().heaterDrive();
  EXPECT_NEAR(drive.periodNs, kPeriodNs, 1e-6);
  EXPECT_NEAR(1e9 / drive.periodNs, 1881.1, 0.1);
  EXPECT_NEAR(drive.highNs, kFullOutputHighNs, 1e-6);
  EXPECT_EQ(station.mcu().tim4().compare(TIM_CHANNEL_3), 1284u);
}

}  // namespace
