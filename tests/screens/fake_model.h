// A controllable stand-in for everything the screens read and drive outside the GUI: the iron
// controller, the PID and its tuner, the settings store, temperature conversion, the buzzer and
// the tick. Tests set what the screens should see and read back what the screens did.
#pragma once

#include <cstdint>
#include <vector>

#include "iron.h"
#include "settings.h"

namespace tipctl::screens_test {

struct Model {
  // Tick returned by HAL_GetTick.
  uint32_t tick = 0;

  // Iron controller.
  iron_mode_t mode = mode_standby;
  uint16_t userSetTemperature = 320;
  uint16_t activeSetTemperature = 0;  // what getSetTemperature returns
  uint8_t power = 0;
  uint8_t debugMode = 0;
  uint16_t debugSetPoint = 0;
  std::vector<setTemperatureReachedCallback> reachedListeners;

  // Conversion and sensors.
  uint16_t tipTemperature = 25;
  uint16_t coldJunction_mC = 25000;
  uint8_t selectedTip = 0;  // last setCurrentTip

  // PID controller and tuner.
  pid_values_t loadedPID{};  // what the controller runs with (last setupPIDFromStruct)
  int pidLoads = 0;
  double termP = 0, termI = 0, termD = 0, output = 0, error = 0;
  bool autoTuneRunning = false;
  bool autoTuneAborted = false;
  double tunedKp = 0, tunedKi = 0, tunedKd = 0;
  int16_t tunedMaxI = 0, tunedMinI = 0;

  // Settings store and buzzer.
  int saves = 0;
  systemSettings_t lastSaved{};
  uint8_t settingsRepaired = 0;  // what start-up's restore reports
  bool alarm = false;
};

Model& model();

// A factory-like record: `tips` tips named T0, T1, ... with distinct calibrations and gains,
// tip `current` selected, working copies loaded from it.
void loadSettings(uint8_t tips, uint8_t current);

// Fires the iron controller's reached-temperature event for the active target.
void reachSetTemperature();

}  // namespace tipctl::screens_test
