// The iron controller: mode machine, deferred save of the set temperature, PID step and PWM drive.
#include "iron.h"

#include <cmath>
#include <cstdlib>

#include "adc_global.h"
#include "buzzer.h"
#include "heater_gate.h"
#include "heater_guard.h"
#include "main.h"
#include "pid.h"
#include "settings.h"
#include "station_exports.h"
#include "tempsensors.h"
#include "work_points.h"

namespace {

// Drive stage: the heater's power in percent is linear in the compare value above an offset.
constexpr double POWER_OFFSET_PERCENT = 12.0388878376;
constexpr double POWER_SPAN_PERCENT = 102.72647713;
constexpr double PERCENT = 100.0;
constexpr uint8_t MAX_POWER_READOUT = UINT8_MAX;
constexpr uint32_t MS_PER_SECOND = 1000;
constexpr uint32_t MS_PER_MINUTE = 60000;
constexpr uint16_t DEFAULT_SET_TEMPERATURE = 300;

iron_mode_t currentMode = mode_standby;
uint32_t currentModeTimer = 0;
uint16_t user_currentSetTemperature = DEFAULT_SET_TEMPERATURE;
uint16_t currentSetTemperature = DEFAULT_SET_TEMPERATURE;
uint16_t tempSetPoint = 0;
uint8_t currentIronPower = 0;
uint8_t temperatureReachedFlag = 0;
uint32_t lastSetTemperatureTime = 0;
uint8_t setTemperatureChanged = 0;
uint8_t debugMode = 0;
uint16_t debugSetPoint = 0;
setTemperatureReachedCallbackStruct_t* temperatureReachedCallbacks = nullptr;

// Saves the user's set temperature once it has stayed unchanged for the save delay.
void saveSetTemperatureWhenSettled(uint32_t now) {
  if (!setTemperatureChanged || now - lastSetTemperatureTime <= SET_TEMPERATURE_SAVE_DELAY_MS) {
    return;
  }
  setTemperatureChanged = 0;
  if (systemSettings.setTemperature != user_currentSetTemperature) {
    systemSettings.setTemperature = user_currentSetTemperature;
    saveSettings();
  }
}

// Automatic mode changes on activity and timeouts.
void stepMode(uint8_t activity, uint32_t now) {
  const uint32_t inMode = now - currentModeTimer;
  switch (currentMode) {
    case mode_sleep:
      if (activity) {
        setCurrentMode(mode_set);
        buzzer_short_beep();
      }
      break;
    case mode_set:
      if (activity) {
        currentModeTimer = now;
      } else if (inMode > static_cast<uint32_t>(currentSleepSettings.sleepTime) * MS_PER_SECOND) {
        setCurrentMode(mode_sleep);
        buzzer_short_beep();
      } else if (inMode > static_cast<uint32_t>(currentSleepSettings.standbyTime) * MS_PER_MINUTE) {
        setCurrentMode(mode_standby);
        buzzer_long_beep();
      }
      break;
    case mode_boost:
      if (inMode > static_cast<uint32_t>(currentBoostSettings.time) * MS_PER_SECOND) {
        setCurrentMode(mode_set);
      }
      break;
    case mode_standby: break;
  }
}

// Power in percent for the read-out; saturated to the 8-bit range instead of wrapping.
uint8_t powerPercent(double output) {
  const double percent = output * PERCENT;
  if (!(percent > 0)) return 0;
  if (percent >= MAX_POWER_READOUT) return MAX_POWER_READOUT;
  return static_cast<uint8_t>(percent);
}

// Compare value for an output: 0 below the drive stage's offset, never beyond the PWM period.
uint32_t compareFor(double output) {
  const double compare =
      (output * PERCENT - POWER_OFFSET_PERCENT) * IRON_PWM_PERIOD / POWER_SPAN_PERCENT;
  if (!(compare > 0)) return 0;
  if (compare >= IRON_PWM_PERIOD) return IRON_PWM_PERIOD;
  return static_cast<uint32_t>(compare);
}

// A latched heater fault: the gate holds the heater off whatever the mode or the controller asks.
void holdHeaterOff() {
  currentIronPower = 0;
  heaterGateSetDrive(0);
}

// The target the guard holds the tip to: in debug mode the raw set point may be anything, so the
// hottest settable one.
uint16_t guardedTargetC() { return debugMode ? HEATER_GUARD_LIMIT_C : tempSetPoint; }

void notifyTemperatureReached() {
  const uint16_t reached = getSetTemperature();
  for (setTemperatureReachedCallbackStruct_t* node = temperatureReachedCallbacks; node;
       node = node->next) {
    if (node->callback) {
      node->callback(reached);
    }
  }
}

}  // namespace

STATION_EXPORT_VALUE(tipctl_export_iron_mode, station_export_name::kIronMode, currentMode);
STATION_EXPORT_VALUE(tipctl_export_set_temperature, station_export_name::kSetTemperature,
                     currentSetTemperature);

void ironInit(TIM_HandleTypeDef* timer) {
  heaterGateInit(timer);
  user_currentSetTemperature = systemSettings.setTemperature;
  currentSetTemperature = systemSettings.setTemperature;
}

void applyBoostSettings(void) { currentBoostSettings = systemSettings.boost; }

void applySleepSettings(void) { currentSleepSettings = systemSettings.sleep; }

void handleIron(uint8_t activity) {
  platform_workBegins(PLATFORM_WORK_MEASUREMENT_BRANCH);
  const uint32_t now = HAL_GetTick();
  saveSetTemperatureWhenSettled(now);
  if (heaterGuardFault() != heater_fault_none) {
    holdHeaterOff();
    return;
  }
  stepMode(activity, now);

  const double setPoint =
      debugMode ? static_cast<double>(debugSetPoint) : static_cast<double>(human2adc(tempSetPoint));
  double output = calculatePID(setPoint, static_cast<double>(iron_temp_adc_avg));
  // A stored tuning may hold anything; a non-finite output never reaches the heater.
  if (!std::isfinite(output)) {
    output = 0;
  }
  output = heaterGuardStep({now, iron_temp_adc_avg, readTipTemperatureCompensated(0),
                            getIronOn() ? guardedTargetC() : uint16_t{0}, heaterGateTakeDrive(),
                            output});
  if (heaterGuardFault() != heater_fault_none) {
    holdHeaterOff();
    return;
  }

  currentIronPower = getIronOn() ? powerPercent(output) : 0;
  heaterGateSetDrive(compareFor(output));

  if (getSetTemperature() == readTipTemperatureCompensated(0) && !temperatureReachedFlag) {
    notifyTemperatureReached();
    temperatureReachedFlag = 1;
  }
}

void setCurrentMode(iron_mode_t mode) {
  currentModeTimer = HAL_GetTick();
  temperatureReachedFlag = 0;
  switch (mode) {
    case mode_standby: setCurrentTemperature(0); break;
    case mode_boost: setCurrentTemperature(currentBoostSettings.temperature); break;
    case mode_sleep: setCurrentTemperature(currentSleepSettings.sleepTemperature); break;
    case mode_set: setCurrentTemperature(user_currentSetTemperature); break;
  }
  currentMode = mode;
}

iron_mode_t getCurrentMode(void) { return currentMode; }

void setSetTemperature(uint16_t temperature) {
  user_currentSetTemperature = temperature;
  temperatureReachedFlag = 0;
  setCurrentTemperature(temperature);
  lastSetTemperatureTime = HAL_GetTick();
  setTemperatureChanged = 1;
}

uint16_t getSetTemperature(void) { return currentSetTemperature; }

void setCurrentTemperature(uint16_t temperature) {
  currentSetTemperature = temperature;
  tempSetPoint = temperature;
  if (temperature == 0) {
    if (getIronOn()) {
      turnIronOff();
    }
  } else if (!getIronOn()) {
    turnIronOn();
  }
  resetPID();
}

// The gate owns the PWM: it refuses to start it once a fault has latched, and while the sampling
// sequence holds the heater off for a measurement it only notes the switch-on.
void turnIronOn(void) { heaterGateSwitchOn(); }

void turnIronOff(void) { heaterGateSwitchOff(); }

uint8_t getIronOn(void) { return heaterGateSwitchedOn() ? 1 : 0; }

uint8_t getCurrentPower(void) { return currentIronPower; }

void addSetTemperatureReachedCallback(setTemperatureReachedCallback callback) {
  auto* node = static_cast<setTemperatureReachedCallbackStruct_t*>(
      std::malloc(sizeof(setTemperatureReachedCallbackStruct_t)));
  if (!node) {
    Error_Handler();
  }
  node->callback = callback;
  node->next = nullptr;
  setTemperatureReachedCallbackStruct_t** link = &temperatureReachedCallbacks;
  while (*link) {
    link = &(*link)->next;
  }
  *link = node;
}

void setDebugMode(uint8_t value) { debugMode = value; }

void setDebugSetPoint(uint16_t value) { debugSetPoint = value; }
