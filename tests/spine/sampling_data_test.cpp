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

// With the heater driven hard between measurements, every average must be the heater-off reading
// of the tip: one sample taken while the heater was on (the amplifier saturates) or still
// recovering would pull it far up.
TEST(SamplingHeaterOff, AveragesOnlyHeaterOffData) {
  Station station;
  station.boot();
  setCurrentMode(mode_set);
  setSetTemperature(450);  // far above: the controller drives near full duty while heating

  std::deque<double> trueCounts;  // heater-off readings at the last ten measurements
  int checked = 0;
  double worst = 0.0;
  station.traceMeasurements([&](const TraceSample& s) {
    trueCounts.push_back(s.trueTipCounts);
    if (trueCounts.size() > ADC_MEASURES_SETS) trueCounts.pop_front();
    if (trueCounts.size() < ADC_MEASURES_SETS || s.heaterDuty < 0.5) return;
    const double expected =
        std::accumulate(trueCounts.begin(), trueCounts.end(), 0.0) / ADC_MEASURES_SETS;
    worst = std::max(worst, std::abs(iron_temp_adc_avg - expected));
    ++checked;
  });
  station.runForMs(3000);

  EXPECT_GT(checked, 500) << "the heater should have been driven for most of the run";
  EXPECT_LT(worst, 12.0) << "largest departure from the heater-off reading, in counts";
}

}  // namespace
