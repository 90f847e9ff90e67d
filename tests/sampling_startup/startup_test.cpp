// Start-up: the order of the set-up steps, the ADC calibration and start failures, the mode the
// wake input leaves the iron in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iron.h"
#include "main.h"
#include "station/station.h"

namespace {

using tipctl::sim::Station;
using tipctl::sim::StationConfig;

int buzzerRisingEdgesUntil(const Station& station, uint64_t untilNs) {
  int edges = 0;
  for (const auto& e : const_cast<Station&>(station).world().buzzerEvents())
    if (e.level && e.timeNs <= untilNs) ++edges;
  return edges;
}

TEST(Startup, ConfiguresPeripheralsInOrder) {
  Station station;
  station.boot();
  const auto& mcu = station.mcu();
  const std::vector<std::pair<std::string, std::string>> order = {
      {"HAL_Init", ""},
      {"HAL_RCC_OscConfig", ""},
      {"HAL_GPIO_Init", "GPIOA"},
      {"HAL_ADC_Init", "ADC2"},
      {"HAL_ADC_Init", "ADC1"},
      {"HAL_ADCEx_Calibration_Start", "ADC2"},
      {"HAL_ADCEx_Calibration_Start", "ADC1"},
      {"HAL_SPI_Init", ""},
      {"HAL_IWDG_Init", ""},
      {"HAL_TIM_Base_Init", "TIM4"},
      {"HAL_UART_Init", ""},
      {"HAL_TIM_Base_Init", "TIM3"},
      {"HAL_ADC_Start", "ADC2"},
      {"HAL_ADCEx_MultiModeStart_DMA", "ADC1"},
      {"HAL_TIM_Base_Start_IT", "TIM3"},
  };
  int previous = -1;
  for (const auto& [operation, instance] : order) {
    const int index = mcu.callIndex(operation, instance);
    EXPECT_GT(index, previous) << operation << " " << instance;
    previous = index;
  }
  for (const auto& e : mcu.errors()) ADD_FAILURE() << e.operation << ": " << e.message;
}

struct CalibrationCase {
  const char* name;
  const char* failingAdc;  // nullptr: both calibrate
  bool adc1Calibrated;
  bool alarm;
};

class StartupCalibration : public ::testing::TestWithParam<CalibrationCase> {};

// A failed calibration is not fatal: the alarm sounds instead of the start-up beep, and a failed
// ADC2 leaves ADC1 uncalibrated.
TEST_P(StartupCalibration, FailureSoundsTheAlarmAndStartUpGoesOn) {
  const CalibrationCase& c = GetParam();
  Station station;
  if (c.failingAdc) station.mcu().injectFailure("HAL_ADCEx_Calibration_Start", c.failingAdc);
  station.boot();
  const uint64_t bootedNs = station.nowNs();
  station.runForMs(3000);

  EXPECT_EQ(station.state(), tipctl::sim::FirmwareRunner::State::Running);
  EXPECT_EQ(station.mcu().adc().calibrated(1), c.adc1Calibrated);
  EXPECT_EQ(buzzerRisingEdgesUntil(station, bootedNs), c.alarm ? 0 : 1) << "start-up beep";
  // The alarm toggles every fourth user-interface pass, the beep never comes back.
  const int later =
      buzzerRisingEdgesUntil(station, station.nowNs()) - buzzerRisingEdgesUntil(station, bootedNs);
  if (c.alarm) {
    EXPECT_GE(later, 1);
  } else {
    EXPECT_EQ(later, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupCalibration,
                         ::testing::Values(CalibrationCase{"BothGood", nullptr, true, false},
                                           CalibrationCase{"Adc2Fails", "ADC2", false, true},
                                           CalibrationCase{"Adc1Fails", "ADC1", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ADC2 not starting is fatal: alarm state, then the error handler; the buzzer keeps the level the
// start-up beep gave it, because no user-interface pass ever runs again.
TEST(Startup, Adc2StartFailureHalts) {
  Station station;
  station.mcu().injectFailure("HAL_ADC_Start", "ADC2");
  station.runForMs(2000);

  ASSERT_TRUE(station.halted());
  ASSERT_TRUE(station.halt().has_value());
  EXPECT_NE(station.halt()->file.find("main.cpp"), std::string::npos) << station.halt()->file;
  EXPECT_EQ(station.mcu().callIndex("HAL_ADCEx_MultiModeStart_DMA"), -1);
  EXPECT_TRUE(station.world().buzzerLevel());
  EXPECT_EQ(station.runner().uiPasses(), 0u);
}

struct WakeCase {
  const char* name;
  bool inHand;
  iron_mode_t mode;
  bool heaterOn;  // asleep, the factory sleep temperature (100 C) keeps the tip warm
};

class StartupWake : public ::testing::TestWithParam<WakeCase> {};

TEST_P(StartupWake, WakeInputChoosesTheFirstMode) {
  StationConfig config;
  config.inHand = GetParam().inHand;
  Station station(config);
  station.boot();
  EXPECT_EQ(getCurrentMode(), GetParam().mode);
  EXPECT_EQ(getIronOn(), GetParam().heaterOn);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupWake,
                         ::testing::Values(WakeCase{"InStandSleeps", false, mode_sleep, true},
                                           WakeCase{"InHandStandsBy", true, mode_standby, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
