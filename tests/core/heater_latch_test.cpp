// A latched heater fault on the virtual station holds the heater off against every path that
// could switch it on again; and stored output limits do not blind the guard.
#include <gtest/gtest.h>

#include <functional>

#include "adc_global.h"
#include "heater_gate.h"
#include "heater_guard.h"
#include "iron.h"
#include "main.h"
#include "pid.h"
#include "settings.h"
#include "station/station.h"

namespace {

using tipctl::sim::Station;
using tipctl::sim::StationConfig;
using Kind = tipctl::world::SensorFault::Kind;

class HeaterLatch : public testing::Test {
 protected:
  HeaterLatch() : station(StationConfig::forProfile(TIPCTL_FACTORY_PROFILE)) {}
  void SetUp() override { station.boot(); }
  void regulateTo(uint16_t c) {
    setSetTemperature(c);
    setCurrentMode(mode_set);
  }
  bool pwmRunning() { return station.mcu().tim4().channelRunning(TIM_CHANNEL_3); }

  Station station;
};

TEST_F(HeaterLatch, HoldsAgainstEveryPathThatSwitchesTheHeaterOn) {
  regulateTo(320);
  station.runForMs(40000);
  station.world().setFault({Kind::thermocoupleShort, 0});
  ASSERT_TRUE(station.runUntil([] { return heaterGuardFault() != heater_fault_none; }, 2000));
  const struct {
    const char* path;
    std::function<void()> act;
  } paths[] = {
      {"wake from sleep",
       [&] {
         setCurrentMode(mode_sleep);
         station.setInHand(true);
       }},
      {"boost", [] { setCurrentMode(mode_boost); }},
      {"set mode", [] { setCurrentMode(mode_set); }},
      {"a new set temperature", [] { setSetTemperature(350); }},
      {"AUTO", [] { startAutoTune(); }},
      // What the calibration screens do to heat the tip to a point.
      {"calibration",
       [] {
         setSetTemperature(200);
         setCurrentMode(mode_set);
         setupPIDFromStruct();
       }},
      {"the debug set point",
       [] {
         setDebugSetPoint(3000);
         setDebugMode(1);
       }},
      {"switching the heater on", [] { turnIronOn(); }},
      {"the sampling sequence's restart",
       [] {
         iron_temp_measure_state = iron_temp_measure_started;
         HAL_ADC_ConvCpltCallback(&hadc1);
       }},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.path);
    const double energyBefore = station.world().heaterEnergyJ();
    p.act();
    EXPECT_FALSE(pwmRunning()) << "at once";
    station.runForMs(2000);
    EXPECT_FALSE(pwmRunning());
    EXPECT_EQ(station.world().heaterEnergyJ(), energyBefore);
    EXPECT_EQ(getIronOn(), 0);
    EXPECT_EQ(getCurrentPower(), 0);
    EXPECT_EQ(heaterGateState(), heater_gate_latched);
  }
}

// Output limits in force as a restored record's are (the PID editor's cancel loads them); then
// heating to 320 C until the guard latches. Returns the hottest true tip.
double heatWithLimits(Station& station, double max, double min) {
  currentPID.max = max;
  currentPID.min = min;
  setupPIDFromStruct();
  double peakC = 0;
  station.traceMeasurements(
      [&](const tipctl::sim::TraceSample& s) { peakC = std::max(peakC, s.tipBodyC); });
  setSetTemperature(320);
  setCurrentMode(mode_set);
  station.runUntil([] { return heaterGuardFault() != heater_fault_none; }, 120000);
  station.runForMs(3000);
  return peakC;
}

// A stored maximum of 0.55 is a valid setting (a user's power limit): a shorted thermocouple from
// cold is still found before the tip passes its target by 50 C.
TEST_F(HeaterLatch, AStoredPowerLimitDoesNotHideAShortedThermocouple) {
  station.world().setFault({Kind::thermocoupleShort, 0});
  const double peakC = heatWithLimits(station, 0.55, 0.0);
  EXPECT_EQ(heaterGuardFault(), heater_fault_no_response);
  EXPECT_LT(peakC, 320 + HEATER_GUARD_OVER_TARGET_C);
}

// A stored minimum of 0.9 heats a sound tip past every target: the over-temperature cut ends it
// before the tip passes the hottest settable temperature.
TEST_F(HeaterLatch, AStoredOutputFloorEndsInTheOverTemperatureCut) {
  const double peakC = heatWithLimits(station, 1.0, 0.9);
  EXPECT_EQ(heaterGuardFault(), heater_fault_over_temperature);
  EXPECT_LT(peakC, HEATER_GUARD_LIMIT_C);
}

}  // namespace
