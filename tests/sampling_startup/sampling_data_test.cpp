// What the sampling sequence averages: the trimmed mean, the rolling window, and heater-off data
// only.
#include <gtest/gtest.h>

#include <deque>
#include <numeric>

#include "adc_global.h"
#include "iron.h"
#include "main.h"
#include "station/station.h"

namespace {

using tipctl::sim::Station;
using tipctl::sim::TraceSample;

void fillIronSamples(std::initializer_list<uint16_t> values) {
  size_t i = 0;
  for (uint16_t v : values) adc_measures[i++].iron = v;
}

// Ends one measurement on the ring as it stands (time does not move: the station is not booted,
// so nothing else writes the ring).
void completeMeasurement() {
  iron_temp_measure_state = iron_temp_measure_started;
  HAL_ADC_ConvCpltCallback(&hadc1);
  ASSERT_EQ(iron_temp_measure_state, iron_temp_measure_ready);
}

TEST(SamplingAverage, TrimmedMeanFillsTheWindowFirstThenRolls) {
  Station station;  // binds the board; the firmware is at power-up state
  EXPECT_EQ(iron_temp_adc_avg, 0);

  // Largest and smallest dropped: (1002 + ... + 1016) / 8 = 8072 / 8.
  fillIronSamples({1000, 1002, 1004, 1006, 1008, 1010, 1012, 1014, 1016, 4095});
  completeMeasurement();
  EXPECT_EQ(iron_temp_adc_avg, 1009) << "the first measurement fills all ten slots";

  fillIronSamples({2009, 2009, 2009, 2009, 2009, 2009, 2009, 2009, 2009, 2009});
  completeMeasurement();
  EXPECT_EQ(iron_temp_adc_avg, (9 * 1009 + 2009) / 10);

  for (int i = 0; i < 9; ++i) completeMeasurement();
  EXPECT_EQ(iron_temp_adc_avg, 2009) << "ten measurements later the window holds only the new one";
}

TEST(SamplingAverage, FullScaleSamplesStayWithinTwelveBits) {
  Station station;
  fillIronSamples({4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095});
  completeMeasurement();
  EXPECT_EQ(iron_temp_adc_avg, 4095);
}

// The heater-off reading of the tip averaged over the last ten measurements, as the rolling
// window should hold it, and the largest departure of the firmware's average from it.
class HeaterOffTruth {
 public:
  // Adds the measurement just handled; returns whether the window was full.
  bool add(const TraceSample& s) {
    trueCounts_.push_back(s.trueTipCounts);
    if (trueCounts_.size() > ADC_MEASURES_SETS) trueCounts_.pop_front();
    return trueCounts_.size() == ADC_MEASURES_SETS;
  }
  void check() {
    const double expected =
        std::accumulate(trueCounts_.begin(), trueCounts_.end(), 0.0) / ADC_MEASURES_SETS;
    worst_ = std::max(worst_, std::abs(iron_temp_adc_avg - expected));
    ++checked_;
  }
  double worst() const { return worst_; }
  int checked() const { return checked_; }

 private:
  std::deque<double> trueCounts_;  // heater-off readings at the last ten measurements
  double worst_ = 0.0;
  int checked_ = 0;
};

// With the heater driven hard between measurements, every average must be the heater-off reading
// of the tip: one sample taken while the heater was on (the amplifier saturates) or still
// recovering would pull it far up.
TEST(SamplingHeaterOff, AveragesOnlyHeaterOffData) {
  Station station;
  station.boot();
  setCurrentMode(mode_set);
  setSetTemperature(450);  // far above: the controller drives near full duty while heating

  HeaterOffTruth truth;
  station.traceMeasurements([&](const TraceSample& s) {
    if (truth.add(s) && s.heaterDuty >= 0.5) truth.check();
  });
  station.runForMs(3000);

  EXPECT_GT(truth.checked(), 500) << "the heater should have been driven for most of the run";
  EXPECT_LT(truth.worst(), 12.0) << "largest departure from the heater-off reading, in counts";
}

// Switching the heater on at any point of the sequence, including while it holds the heater off
// for a measurement, leaves every reading at the heater-off truth.
class SwitchOnDuringSequence : public ::testing::TestWithParam<iron_temp_measure_state_t> {};

TEST_P(SwitchOnDuringSequence, ReadingsStayAtTheHeaterOffTruth) {
  Station station;
  station.boot();
  HeaterOffTruth truth;
  bool woken = false;
  station.traceMeasurements([&](const TraceSample& s) {
    if (truth.add(s) && woken) truth.check();
  });
  station.runForMs(500);  // standby: the tip and the window settle at the ambient
  const iron_temp_measure_state_t state = GetParam();
  // Just after the sequence entered the state.
  ASSERT_TRUE(station.runUntil([state] { return iron_temp_measure_state != state; }, 100));
  ASSERT_TRUE(station.runUntil([state] { return iron_temp_measure_state == state; }, 100));
  setSetTemperature(450);
  setCurrentMode(mode_set);
  woken = true;
  station.runForMs(100);

  EXPECT_GT(truth.checked(), 20);
  EXPECT_LT(truth.worst(), station.world().params().tipNoiseCounts)
      << "largest departure from the heater-off reading, in counts";
}

INSTANTIATE_TEST_SUITE_P(EveryState, SwitchOnDuringSequence,
                         ::testing::Values(iron_temp_measure_idle, iron_temp_measure_requested,
                                           iron_temp_measure_pwm_stopped, iron_temp_measure_started,
                                           iron_temp_measure_ready));

}  // namespace
