// Rhythms of the periodic sources: SysTick from its reload and HCLK, TIM3 updates, and the ADC
// ring with its half-transfer and transfer-complete points.
#include <vector>

#include "board_fixture.h"

namespace tipctl::sim::testing {
namespace {

// Moves the simulated clock by hand and checks when interrupt handlers run and what they find.
// Handlers installed with setVector log mcu.now(), and the log is compared with times computed
// from reload, prescaler and conversion length. The plain Timing tests set the clocks themselves,
// since one of them begins at the reset clock, while AdcRing prepares clocks, ADCs and the DMA
// handler in its constructor and leaves starting to each test. Sources and their interrupts are
// set up before time advances.
class Timing : public BoardTest {};

TEST_F(Timing, SysTickPeriodFollowsReloadAndHclk) {
  EXPECT_EQ(mcu.sysTick().config(8000), 0u);  // HSI at reset: 8 MHz
  EXPECT_EQ(mcu.sysTick().periodNs(), 1'000'000u);
  clockAsStation();
  EXPECT_EQ(mcu.sysTick().periodNs(), 166'666u)
      << "a stale reload at 48 MHz ticks six times too fast";
  // 48 MHz / 1000 gives a reload of 48000 clocks, which is 1 ms again.
  EXPECT_EQ(mcu.sysTick().config(mcu.rcc().hclkHz() / 1000), 0u);
  EXPECT_EQ(mcu.sysTick().periodNs(), 1'000'000u);
  EXPECT_EQ(mcu.sysTick().config(0x01000001u), 1u) << "reload beyond 24 bits";

  std::vector<uint64_t> ticks;
  mcu.setVector(exception::kSysTick, [&] { ticks.push_back(mcu.now()); });
  const uint64_t t0 = mcu.now();
  // The third tick is due exactly at the target time, so advanceTo must also deliver events that
  // fall on its end point. The 1 ms spacing shows too that the refused reload above left the
  // period alone.
  mcu.advanceTo(t0 + 3 * kMs);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{t0 + kMs, t0 + 2 * kMs, t0 + 3 * kMs}));
}

TEST_F(Timing, Tim3UpdatesEvery11Times6001ClocksOf48MHz) {
  clockAsStation();
  EXPECT_EQ(mcu.rcc().timerClockHz(), 48'000'000u);
  // Prescaler and period both count from 0, so 6000 and 10 divide by 6001 and 11.
  TIM_Base_InitTypeDef base{6000, TIM_COUNTERMODE_UP, 10, TIM_CLOCKDIVISION_DIV1, 0, 0};
  ASSERT_EQ(mcu.tim3().baseInit(base), HAL_OK);
  mcu.nvicEnable(TIM3_IRQn);
  std::vector<uint64_t> updates;
  mcu.setVector(exception::kTim3, [&] {
    EXPECT_TRUE(mcu.tim3().takeUpdate());
    updates.push_back(mcu.now());
  });
  ASSERT_EQ(mcu.tim3().baseStartIt(), HAL_OK);
  // The end lies between the third update and the fourth, due at about 5.5 ms.
  mcu.advanceTo(4200 * kUs);
  // 66011 / 48 MHz = 1375.229 us
  EXPECT_EQ(updates, (std::vector<uint64_t>{1'375'229, 2'750'458, 4'125'687}));
}

class AdcRing : public BoardTest {
 protected:
  AdcRing() {
    clockAsStation();
    setUpAdcs();
    mcu.nvicEnable(DMA1_Channel1_IRQn);
    mcu.setVector(exception::kDma1Channel1, [this] {
      const auto flags = mcu.adc().dmaTakeFlags();
      // The fill count is taken inside the handler because the ring goes on filling afterwards.
      events.push_back({mcu.now(), flags.halfTransfer, flags.transferComplete, filledWords()});
    });
  }
  void start() {
    // ADC2 has to be running before the dual transfer starts on ADC1; in the other order
    // startDualDma returns HAL_ERROR.
    ASSERT_EQ(mcu.adc().start(2), HAL_OK);
    ASSERT_EQ(mcu.adc().startDualDma(1, &dmaHandle, ring, 20), HAL_OK);
  }
  int filledWords() const {
    int n = 0;
    // A non-zero word counts as written. This works because the ring starts zeroed and the upper
    // half of each word holds the supply or reference reading, which is far from 0 even when the
    // tip reads 0. After the first lap the count stays at 20.
    for (uint32_t w : ring) n += w != 0;
    return n;
  }
  struct Event {
    uint64_t timeNs;
    bool half;
    bool complete;
    int filled;
  };
  uint32_t ring[20] = {};
  std::vector<Event> events;
};

TEST_F(AdcRing, HalfAfterFiveSetsCompleteAfterTenAt63UsPerSet) {
  const uint64_t t0 = mcu.now();
  start();
  EXPECT_EQ(mcu.adc().setPeriodNs(), 63 * kUs);
  // Half of the ring is five sets, 5 x 63 = 315 us, so 1300 us covers the fourth event at 1260 us
  // but not the fifth at 1575 us.
  mcu.advanceTo(t0 + 1300 * kUs);
  ASSERT_EQ(events.size(), 4u);
  const uint64_t at[] = {315, 630, 945, 1260};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].timeNs - t0, at[i] * kUs);
    EXPECT_EQ(events[i].half, i % 2 == 0);
    EXPECT_EQ(events[i].complete, i % 2 == 1);
  }
  EXPECT_EQ(events[0].filled, 10) << "at the first half transfer only sets 0-4 are written";
  EXPECT_EQ(events[1].filled, 20);
}

TEST_F(AdcRing, WordsCarryAdc1LowAndAdc2HighSampledFromTheWorld) {
  start();
  // One lap takes 630 us, so by 700 us all ten sets have been written.
  mcu.advanceTo(mcu.now() + 700 * kUs);
  // Rank 1: tip amplifier (cold tip, ~0 counts) | supply; rank 2: thermistor | reference.
  const double ntc = world::thermistorCounts({}, 25.0);
  for (int set = 0; set < 10; ++set) {
    SCOPED_TRACE(set);
    EXPECT_NEAR(ring[2 * set] & 0xFFFF, 0, 3);
    EXPECT_NEAR(ring[2 * set] >> 16, 4095 * 24.0 / 11 / 3.3, 2);
    EXPECT_NEAR(ring[2 * set + 1] & 0xFFFF, ntc, 2);
    EXPECT_NEAR(ring[2 * set + 1] >> 16, 4095 * 2.5 / 3.3, 2);
  }
}

TEST_F(AdcRing, ConfigurationsTheFirmwareShouldNeverMakeAreRefusedAndRecorded) {
  EXPECT_EQ(mcu.adc().startDualDma(1, &dmaHandle, ring, 20), HAL_ERROR) << "ADC2 not started";
  EXPECT_EQ(mcu.adc().configChannel(1, {ADC_CHANNEL_1, 3, ADC_SAMPLETIME_239CYCLES_5}), HAL_ERROR)
      << "rank beyond the two conversions";
  EXPECT_EQ(mcu.adc().multiMode(2, {ADC_DUALMODE_REGSIMULT}), HAL_ERROR)
      << "dual mode on the slave";
  // This setting is accepted on its own; the mismatch with ADC1 shows only when the dual transfer
  // starts. ADC2 is started first so that the refusal cannot come from the earlier cause.
  ASSERT_EQ(mcu.adc().configChannel(2, {ADC_CHANNEL_2, 2, ADC_SAMPLETIME_55CYCLES_5}), HAL_OK);
  ASSERT_EQ(mcu.adc().start(2), HAL_OK);
  EXPECT_EQ(mcu.adc().startDualDma(1, &dmaHandle, ring, 20), HAL_ERROR)
      << "rank 2 sampled for different times by the two ADCs";
  EXPECT_EQ(mcu.errors().size(), 4u);
  EXPECT_FALSE(mcu.adc().converting());
}

TEST_F(AdcRing, CalibrationAndStartFailuresCanBeInjected) {
  // A failure is tied to both the HAL function and the ADC, so two can be armed together and
  // calibrating ADC1 still succeeds.
  mcu.injectFailure("HAL_ADCEx_Calibration_Start", "ADC2");
  mcu.injectFailure("HAL_ADC_Start", "ADC2");
  EXPECT_EQ(mcu.adc().calibrate(2), HAL_ERROR);
  EXPECT_EQ(mcu.adc().calibrate(1), HAL_OK);
  EXPECT_EQ(mcu.adc().start(2), HAL_ERROR);
  EXPECT_TRUE(mcu.errors().empty()) << "an injected failure is the test's, not the firmware's";
}

}  // namespace
}  // namespace tipctl::sim::testing
