// The heater gate on PB8: level versus the TIM4 channel 3 compare value, start and stop at once,
// preloaded compare changes.
#include "board_fixture.h"

namespace tipctl::sim::testing {
namespace {

// Checks the heater gate on two levels: the waveform TIM4 reports, and the level that reaches the
// world as simulated time advances. The fixture sets the station's clocks before each test, and
// the tests then configure channel 3, start it and move time on. The expected times all derive
// from this period: 1501 counts of 17 clocks at 48 MHz, or about 0.354 us per count.
constexpr double kPeriodNs = 1501.0 * 17.0 / 48.0 * 1000.0;  // 531.6 us

class HeaterPwm : public BoardTest {
 protected:
  HeaterPwm() { clockAsStation(); }
  double highFractionOverOnePeriod() const {
    // A window of exactly one period holds the same high time whatever phase it starts at, so the
    // fraction does not depend on where the counter stands.
    const double t = static_cast<double>(mcu.now());
    return mcu.tim4().heaterDrive().highTimeBetween(t, t + kPeriodNs) / kPeriodNs;
  }
};

TEST_F(HeaterPwm, GateIsHighForComparePerPeriodCounts) {
  const struct {
    uint32_t compare;
    // The counter runs from 0 to 1500, so a compare of 1500 still leaves one low count per period,
    // while 1501 and anything above it are never reached and keep the gate high.
    double fraction;
  } cases[] = {{0, 0.0},    {1, 1.0 / 1501}, {750, 750.0 / 1501}, {1500, 1500.0 / 1501},
               {1501, 1.0}, {4000, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compare);
    setUpHeaterPwm(c.compare);
    ASSERT_EQ(mcu.tim4().pwmStart(TIM_CHANNEL_3), HAL_OK);
    EXPECT_NEAR(highFractionOverOnePeriod(), c.fraction, 1e-9);
    EXPECT_NEAR(mcu.tim4().heaterDrive().periodNs, kPeriodNs, 1e-6);
    ASSERT_EQ(mcu.tim4().pwmStop(TIM_CHANNEL_3), HAL_OK);
  }
}

TEST_F(HeaterPwm, StartAndStopActAtOnceAndTheCounterResumesWhereItStopped) {
  setUpHeaterPwm(750);
  EXPECT_FALSE(mcu.tim4().heaterLevelAt(mcu.now())) << "configured but not started";
  ASSERT_EQ(mcu.tim4().pwmStart(TIM_CHANNEL_3), HAL_OK);
  EXPECT_TRUE(mcu.tim4().heaterLevelAt(mcu.now())) << "counter at 0 is below the compare value";
  EXPECT_TRUE(world.heaterLevel());
  mcu.advanceBy(300 * kUs);  // counter at ~847: past the compare, gate low
  EXPECT_FALSE(world.heaterLevel());
  mcu.advanceBy(300 * kUs);  // next period, gate high again
  ASSERT_TRUE(world.heaterLevel());
  ASSERT_EQ(mcu.tim4().pwmStop(TIM_CHANNEL_3), HAL_OK);
  EXPECT_FALSE(world.heaterLevel());
  EXPECT_EQ(mcu.tim4().pwmStop(TIM_CHANNEL_3), HAL_OK) << "stopping twice is harmless";
  // A counter that ran on during these 10 ms would stand about 500 us into a period, past the
  // 265.6 us high window, and the next level check would fail.
  mcu.advanceBy(10 * kMs);
  ASSERT_EQ(mcu.tim4().pwmStart(TIM_CHANNEL_3), HAL_OK);
  // Stopped 68 us into the period: the gate stays high for the remaining 197 us of its window.
  EXPECT_TRUE(world.heaterLevel());
  // 68.4 + 190 us is 7 us short of the falling edge at 265.6 us; the 20 us after that go 13 us
  // past it.
  mcu.advanceBy(190 * kUs);
  EXPECT_TRUE(world.heaterLevel());
  mcu.advanceBy(20 * kUs);
  EXPECT_FALSE(world.heaterLevel());
}

TEST_F(HeaterPwm, ANewCompareValueTakesEffectAtTheNextOverflow) {
  setUpHeaterPwm(0);
  ASSERT_EQ(mcu.tim4().pwmStart(TIM_CHANNEL_3), HAL_OK);
  mcu.advanceBy(100 * kUs);
  mcu.tim4().setCompare(TIM_CHANNEL_3, 1501);
  EXPECT_FALSE(world.heaterLevel()) << "preloaded: still the old value in this period";
  // The period is 531604.17 ns and the cast drops the fraction, so the added 1 puts the time just
  // past the overflow. The target is absolute, which fits only a timer started at time 0.
  mcu.advanceTo(static_cast<uint64_t>(kPeriodNs) + 1);
  EXPECT_TRUE(world.heaterLevel());
  EXPECT_EQ(mcu.tim4().compare(TIM_CHANNEL_3), 1501u);
}

TEST_F(HeaterPwm, Pb8AsPlainOutputDrivesTheHeaterFromItsLatch) {
  mcu.gpio().init(Port::B, GPIO_InitTypeDef{GPIO_PIN_8, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, 0});
  EXPECT_FALSE(world.heaterLevel());
  mcu.gpio().write(Port::B, GPIO_PIN_8, true);
  EXPECT_TRUE(world.heaterLevel());
}

}  // namespace
}  // namespace tipctl::sim::testing
