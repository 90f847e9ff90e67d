// A controllable stand-in for the iron controller, PID, tuner, settings store, conversion,
// buzzer and tick, so that the screens can be driven and pictured in isolation.
#include "fake_model.h"

#include <cstdio>

#include "adc_global.h"
#include "autoTune_PID.h"
#include "buzzer.h"
#include "pid.h"
#include "stm32f1xx_hal.h"
#include "tempsensors.h"

namespace tipctl::screens_test {

// One instance serves the whole process and is built on the first call, so a value set here stays
// until something assigns it again.
Model& model() {
  static Model instance;
  return instance;
}

void loadSettings(uint8_t tips, uint8_t current) {
  systemSettings = {};
  systemSettings.version = SETTINGSVERSION;
  systemSettings.contrast = 127;
  systemSettings.boost = {400, 60};
  systemSettings.sleep = {0, 5, 100};
  // Fills every slot, not just the first `tips`, so a test can raise currentNumberOfTips
  // afterwards and still find named, calibrated tips.
  for (uint8_t k = 0; k < MAX_TIPS; k++) {
    tipData& tip = systemSettings.ironTips[k];
    tip.calADC_At_200 = static_cast<uint16_t>(1300 + k);
    tip.calADC_At_300 = static_cast<uint16_t>(2000 + k);
    tip.calADC_At_400 = static_cast<uint16_t>(3000 + k);
    std::snprintf(tip.name, sizeof(tip.name), "T%u", k);
    // The third value differs per tip, 0.0001 for T0 and 0.0004 for T3, which shows whose record
    // was loaded.
    tip.PID = {1.0, 0.0, 0.0001 * (k + 1), 0.0025, 0, 200, -50};
  }
  systemSettings.currentNumberOfTips = tips;
  systemSettings.currentTip = current;
  systemSettings.setTemperature = 320;
  currentBoostSettings = systemSettings.boost;
  currentSleepSettings = systemSettings.sleep;
  // Must follow the filling of the record: this copies the tip's PID into currentPID, and
  // setupPIDFromStruct then copies currentPID into the model.
  setCurrentTip(current);
  setupPIDFromStruct();
}

void reachSetTemperature() {
  // Listeners run synchronously in registration order. One that registers another from inside its
  // call would invalidate this loop.
  for (auto listener : model().reachedListeners) listener(model().activeSetTemperature);
}

}  // namespace tipctl::screens_test

using tipctl::screens_test::model;

uint32_t HAL_GetTick(void) { return model().tick; }

// --- iron controller ---
void setCurrentMode(iron_mode_t mode) {
  // The target is copied at the switch, so later edits to the boost or sleep settings show only
  // after another call. Boost leaves userSetTemperature alone: 320 becomes 400 in boost and 320
  // again on mode_set.
  model().mode = mode;
  switch (mode) {
    case mode_standby: model().activeSetTemperature = 0; break;
    case mode_boost: model().activeSetTemperature = currentBoostSettings.temperature; break;
    case mode_sleep: model().activeSetTemperature = currentSleepSettings.sleepTemperature; break;
    case mode_set: model().activeSetTemperature = model().userSetTemperature; break;
  }
}
iron_mode_t getCurrentMode(void) { return model().mode; }
// Overwrites the active target in any mode, boost and sleep included.
void setSetTemperature(uint16_t temperature) {
  model().userSetTemperature = temperature;
  model().activeSetTemperature = temperature;
}
uint16_t getSetTemperature(void) { return model().activeSetTemperature; }
uint8_t getCurrentPower(void) { return model().power; }
void addSetTemperatureReachedCallback(setTemperatureReachedCallback callback) {
  model().reachedListeners.push_back(callback);
}
void setDebugMode(uint8_t value) { model().debugMode = value; }
void setDebugSetPoint(uint16_t value) { model().debugSetPoint = value; }

// --- PID and tuner ---
void setupPIDFromStruct(void) {
  model().loadedPID = currentPID;
  model().pidLoads++;
}
double getPID_P(void) { return model().termP; }
double getPID_I(void) { return model().termI; }
double getPID_D(void) { return model().termD; }
double getOutput(void) { return model().output; }
double getError(void) { return model().error; }
// Nothing here ends the run; a test clears autoTuneRunning itself to make isAutoTuneFinished
// return true.
void startAutoTune(void) {
  model().autoTuneRunning = true;
  model().autoTuneAborted = false;
}
uint8_t isAutoTuneFinished(void) { return !model().autoTuneRunning; }
double autoTuneGetKp(void) { return model().tunedKp; }
double autoTuneGetKi(void) { return model().tunedKi; }
double autoTuneGetKd(void) { return model().tunedKd; }
void autoTuneStoreResult(pid_values_t* pid) {
  pid->Kp = model().tunedKp;
  pid->Ki = model().tunedKi;
  pid->Kd = model().tunedKd;
  pid->maxI = model().tunedMaxI;
  pid->minI = model().tunedMinI;
}
uint8_t autoTuneWasAborted(void) { return model().autoTuneAborted; }

// --- settings ---
systemSettings_t systemSettings;
pid_values_t currentPID;
ironBoost_t currentBoostSettings;
ironSleep_t currentSleepSettings;
void saveSettings(void) {
  model().saves++;
  // A full copy, so later edits to systemSettings don't alter what a test compares.
  model().lastSaved = systemSettings;
}
uint8_t settingsRepaired(void) { return model().settingsRepaired; }

// --- conversion ---
volatile uint16_t iron_temp_adc_avg;
// Null until the first setCurrentTip, then points into systemSettings, so edits made through
// getCurrentTip are part of the next save.
static tipData* currentTipData;
uint16_t readColdJunctionSensorTemp_mC(void) { return model().coldJunction_mC; }
uint16_t readTipTemperatureCompensated(uint8_t) { return model().tipTemperature; }
// Discards unsaved edits in currentPID and leaves systemSettings.currentTip unchanged; `tip` must
// be below MAX_TIPS.
void setCurrentTip(uint8_t tip) {
  model().selectedTip = tip;
  currentTipData = &systemSettings.ironTips[tip];
  currentPID = currentTipData->PID;
}
tipData* getCurrentTip(void) { return currentTipData; }
// Integer interpolation that also extrapolates: 250 between 200 and 300 onto 1300 to 2000 gives
// 1650, and 400 gives 2700. An empty input range returns out_min instead of dividing by zero.
long map(long x, long in_min, long in_max, long out_min, long out_max) {
  if (in_max == in_min) return out_min;
  return (x - in_min) * (out_max - out_min) / (in_max - in_min) + out_min;
}

// --- buzzer ---
void buzzer_alarm_start(void) { model().alarm = true; }
void buzzer_alarm_stop(void) { model().alarm = false; }
