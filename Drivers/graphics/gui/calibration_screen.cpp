// Guided calibration of the current tip at 200, 300 and 400 C: the wait screen drives the iron to
// each point, the input screen takes the temperature the user measured, and the three readings
// become the tip's calibration.
#include "calibration_screen.h"

#include <cstdio>

#include "adc_global.h"
#include "iron.h"
#include "oled.h"
#include "pid.h"
#include "screen.h"
#include "screen_builders.h"
#include "settings.h"
#include "tempsensors.h"
#include "ugui.h"
#include "widgets.h"

static constexpr uint16_t state_temps[3] = {200, 300, 400};
// The step text has room for three digits.
static constexpr unsigned STEP_TEXT_DEGREES_LIMIT = 1000;
static_assert(state_temps[2] < STEP_TEXT_DEGREES_LIMIT);
// Two measured temperatures are spaced, and two computed calibration values usable as
// neighbours, when the upper one exceeds the lower by more than / at least this much.
static constexpr int MIN_SPACING = 50;
static constexpr uint8_t RESULT_X = 20;
static constexpr uint8_t WAIT_X = 10;

static_assert(sizeof(widget_t::displayString) >= sizeof("Setting temp.to 400C"),
              "the step text needs 20 characters and its terminator");

static state_t current_state = cal_200;
static uint8_t tempReady;
static uint16_t measuredTemp;
static uint16_t measured_temps[3];
static uint16_t adcAtTemp[3];
static uint16_t adcCal[3];
static widget_t* waitWidget;
static widget_t* waitTemp;
static char* waitStr;
static widget_t* cancelButton;
static iron_mode_t ironModeBackup;
static uint16_t tempSetBackup;
static pid_values_t cal_pid;
static screen_t* calWaitScreen;
static screen_t* calInputScreen;

static uint16_t ambientDegrees(void) { return readColdJunctionSensorTemp_mC() / 1000; }

static bool spaced(uint16_t lower, uint16_t upper) {
  return upper > lower && lower + MIN_SPACING < upper;
}

static uint16_t low16(long value) { return static_cast<uint16_t>(value); }

// Computes adcCal from the three confirmed points; falls back to the straight line through the
// first and third points when the computed values do not rise by MIN_SPACING at each step.
static void processCalibration(void) {
  const long m0 = measured_temps[0], m1 = measured_temps[1], m2 = measured_temps[2];
  const long a0 = adcAtTemp[0], a1 = adcAtTemp[1], a2 = adcAtTemp[2];
  const long amb = ambientDegrees();

  if (spaced(measured_temps[0], measured_temps[1])) {
    adcCal[1] = low16(map(300, m0, m1, a0, a1));
  } else {
    adcCal[1] = low16(map(300, amb, m1, 0, a1));
  }
  adcCal[1] = low16(map(300, m0, m2, a0, a2) + adcCal[1] + 1) / 2;  // mean, halves up
  if (spaced(measured_temps[0], measured_temps[1])) {
    adcCal[0] = low16(map(200, m0, 300, a0, adcCal[1]));
  } else {
    adcCal[0] = low16(map(200, amb, 300, 0, adcCal[1]));
  }
  if (spaced(measured_temps[1], measured_temps[2])) {
    adcCal[2] = low16(map(400, 300, m2, adcCal[1], a2));
  } else {
    adcCal[2] = low16(map(400, 200, m2, adcCal[1], a2));
  }
  if (adcCal[0] + MIN_SPACING > adcCal[1] || adcCal[1] + MIN_SPACING > adcCal[2]) {
    adcCal[0] = low16(map(200, m0, m2, a0, a2));
    adcCal[1] = low16(map(300, m0, m2, a0, a2));
    adcCal[2] = low16(map(400, m0, m2, a0, a2));
  }
}

// The conversion needs three points that rise, each at least MIN_SPACING above the one below,
// inside the ADC's range; the straight-line fallback does not guarantee the spacing (equal or
// falling readings), and either line can extrapolate past full scale.
static bool calibrationUsable(void) {
  return adcCal[0] + MIN_SPACING <= adcCal[1] && adcCal[1] + MIN_SPACING <= adcCal[2] &&
         soundCalibration(adcCal[0], adcCal[1], adcCal[2]);
}

// Stores a usable result in the current tip and reports it; an unusable one leaves the tip's
// old calibration in place.
static void finishCalibration(void) {
  processCalibration();
  waitWidget->posX = RESULT_X;
  if (!calibrationUsable()) {
    setWidgetText(waitWidget, "Cal failed");
    return;
  }
  setWidgetText(waitWidget, "Cal succeed");
  tipData* tip = getCurrentTip();
  tip->calADC_At_200 = adcCal[0];
  tip->calADC_At_300 = adcCal[1];
  tip->calADC_At_400 = adcCal[2];
  saveSettings();
}

static void setCalState(state_t s) {
  current_state = s;
  if (s < cal_end) {
    const uint16_t t = state_temps[s];
    setSetTemperature(t);
    setCurrentMode(mode_set);
    snprintf(waitStr, sizeof(waitTemp->displayString), "Setting temp.to %uC",
             t % STEP_TEXT_DEGREES_LIMIT);
    measuredTemp = t;
    return;
  }
  waitTemp->enabled = 0;
  setWidgetText(cancelButton, "Finish");
  finishCalibration();
}

// Reached-temperature listener of the iron controller.
static void tempReached(uint16_t temp) {
  if (current_state < cal_end && temp == state_temps[current_state]) {
    tempReady = 1;
  }
}

static void* getMeasuredTemp(void) { return &measuredTemp; }
static void setMeasuredTemp(void* temp) { measuredTemp = *static_cast<uint16_t*>(temp); }

// Records the confirmed point and moves on to the next step.
static int okAction(widget_t* w) {
  (void)w;
  tempReady = 0;
  if (current_state == cal_end) {
    current_state = cal_200;
    return screen_main;
  }
  const state_t s = current_state;
  measured_temps[s] = static_cast<uint16_t>(measuredTemp - ambientDegrees());
  adcAtTemp[s] = iron_temp_adc_avg;
  setCalState(static_cast<state_t>(s + 1));
  return screen_edit_calibration_wait;
}

static int cancelAction(widget_t* w) {
  (void)w;
  return screen_main;
}

static bool isCalibrationScreen(screen_t* scr) {
  return scr == calWaitScreen || scr == calInputScreen;
}

// Leaving both calibration screens ends the run and puts back mode, set temperature and PID.
static void waitOnExit(screen_t* next) {
  if (isCalibrationScreen(next)) return;
  tempReady = 0;
  current_state = cal_200;
  setSetTemperature(tempSetBackup);
  setCurrentMode(ironModeBackup);
  currentPID = getCurrentTip()->PID;
  setupPIDFromStruct();
}

// Entering from outside starts a run: backups, set mode with the calibration PID, first step.
static void waitOnEnter(screen_t* prev) {
  if (prev == calInputScreen) return;
  UG_FontSetHSpace(0);
  UG_FontSetVSpace(0);
  waitTemp->enabled = 1;
  tempReady = 0;
  setWidgetText(waitWidget, "Please wait!");
  waitWidget->posX = WAIT_X;
  setWidgetText(cancelButton, "CANCEL");
  ironModeBackup = getCurrentMode();
  tempSetBackup = getSetTemperature();
  setCurrentMode(mode_set);
  currentPID = cal_pid;
  setupPIDFromStruct();
  setCalState(cal_200);
}

static int waitProcessInput(screen_t* scr, RE_Rotation_t input, RE_State_t* state) {
  if (tempReady) return screen_edit_calibration_input;
  return default_screenProcessInput(scr, input, state);
}

static void initWithoutCharSpacing(screen_t* scr) {
  UG_FontSetHSpace(0);
  UG_FontSetVSpace(0);
  default_init(scr);
}
static void waitCalibration_screen_init(screen_t* scr) { initWithoutCharSpacing(scr); }
static void inputCalibration_screen_init(screen_t* scr) { initWithoutCharSpacing(scr); }

static void setCalibrationHooks(screen_t* scr) {
  scr->draw = default_screenDraw;
  scr->update = default_screenUpdate;
  scr->onExit = waitOnExit;
}

static void wait_screen_setup(screen_t* scr) {
  setCalibrationHooks(scr);
  scr->processInput = waitProcessInput;
  scr->init = waitCalibration_screen_init;
  scr->onEnter = waitOnEnter;
  waitWidget = addLabel(scr, WAIT_X, 16, FONT_8X14, "Please wait!");
  waitTemp = addLabel(scr, 0, 30, FONT_6X8, "");
  waitStr = waitTemp->displayString;
  cancelButton = addButton(scr, 90, "CANCEL", cancelAction, 6, 0);
}

static void input_screen_setup(screen_t* scr) {
  setCalibrationHooks(scr);
  scr->processInput = default_screenProcessInput;
  scr->init = inputCalibration_screen_init;
  addLabel(scr, 10, 16, FONT_6X8, "Set measured temp.");
  addEditable(scr, 55, 30, FONT_8X14, getMeasuredTemp, setMeasuredTemp, 3, 0);
  addButton(scr, 90, "CANCEL", cancelAction, 6, 2);
  addButton(scr, 20, "OK", okAction, 6, 1);
}

void calibration_screen_setup(screen_t* scr) {
  wait_screen_setup(scr);
  calWaitScreen = scr;
  calInputScreen = oled_addScreen(screen_edit_calibration_input);
  input_screen_setup(calInputScreen);
  addSetTemperatureReachedCallback(tempReached);
  cal_pid = systemSettings.ironTips[0].PID;
}
