// Debug screens: live PID internals, and regulation to a raw ADC set point with the current
// tip's calibration points editable in place.
#include "debug_screen.h"

#include "adc_global.h"
#include "iron.h"
#include "pid.h"
#include "readout.h"
#include "screen.h"
#include "screen_builders.h"
#include "settings.h"
#include "tempsensors.h"
#include "ugui.h"
#include "widgets.h"

// Shared slot through which every read-only getter hands its value to its widget.
uint16_t temp;
// Set point of screen_debug2 in ADC counts; the iron controller keeps its own copy.
uint16_t debugSetPoint;
// Gains placed in currentPID while screen_debug2 is open.
static pid_values_t cal_pid;

static constexpr uint8_t VALUE_CHARS = 5;
static constexpr uint8_t ADC_STEP = 1;
static constexpr uint8_t ADC_BIG_STEP = 100;

void setPWM_tim(TIM_HandleTypeDef* tim) { (void)tim; }

static void* debug_screen_getADC1_1(void) {
  temp = iron_temp_adc_avg;
  return &temp;
}
static void* debug_screen_getP(void) {
  temp = truncateToLow16(getPID_P());
  return &temp;
}
static void* debug_screen_getI(void) {
  temp = truncateToLow16(getPID_I());
  return &temp;
}
static void* debug_screen_getD(void) {
  temp = truncateToLow16(getPID_D());
  return &temp;
}
static void* debug_screen_getError(void) {
  temp = truncateToLow16(getError());
  return &temp;
}
static void* debug_screen_getOutput(void) {
  temp = truncateToLow16(getOutput());
  return &temp;
}

static void* debug_screen2_getDebugSetpoint(void) { return &debugSetPoint; }
static void debug_screen2_setDebugSetpoint(void* val) {
  debugSetPoint = *static_cast<uint16_t*>(val);
  setDebugSetPoint(debugSetPoint);
}

// The calibration getters hand out the tip record's own fields, so the widget shows what the
// conversion uses.
static void* debug_screen2_getCalcAt200(void) { return &getCurrentTip()->calADC_At_200; }
static void* debug_screen2_getCalcAt300(void) { return &getCurrentTip()->calADC_At_300; }
static void* debug_screen2_getCalcAt400(void) { return &getCurrentTip()->calADC_At_400; }

// An edited point stays between its neighbours and inside the ADC's range, so the points keep
// rising with the temperature: the conversion in use, and what SAVE stores, stay sound.
static void setCalibrationPoint(uint16_t& point, const void* val, int lowest, int highest) {
  const int edited = *static_cast<const uint16_t*>(val);
  if (lowest > highest) return;
  point = static_cast<uint16_t>(edited < lowest ? lowest : (edited > highest ? highest : edited));
}
static void debug_screen2_setCalcAt200(void* val) {
  tipData* tip = getCurrentTip();
  setCalibrationPoint(tip->calADC_At_200, val, 0, tip->calADC_At_300 - 1);
}
static void debug_screen2_setCalcAt300(void* val) {
  tipData* tip = getCurrentTip();
  setCalibrationPoint(tip->calADC_At_300, val, tip->calADC_At_200 + 1, tip->calADC_At_400 - 1);
}
static void debug_screen2_setCalcAt400(void* val) {
  tipData* tip = getCurrentTip();
  setCalibrationPoint(tip->calADC_At_400, val, tip->calADC_At_300 + 1, TIP_ADC_FULL_SCALE);
}

static int saveDebug2(widget_t* w) {
  (void)w;
  saveSettings();
  return screen_main;
}

// Leaves without saving; calibration edits stay in RAM until the next save from anywhere.
static int cancelDebug2(widget_t* w) {
  (void)w;
  return screen_main;
}

static void debug_screen_init(screen_t* scr) {
  UG_FontSetHSpace(0);
  UG_FontSetVSpace(0);
  default_init(scr);
}

// Regulation switches to the raw set point; the debug gains go into currentPID only, the
// controller keeps the gains it was loaded with.
static void debug_screen2_on_enter(screen_t* scr) {
  (void)scr;
  setDebugMode(1);
  cal_pid.Kp = 0.002;
  cal_pid.Ki = 0.00025;
  cal_pid.Kd = 0;
  currentPID = cal_pid;
}

static void debug_screen2_on_exit(screen_t* scr) {
  (void)scr;
  setDebugMode(0);
  // The slot the conversion uses: the stored index may name no slot at all.
  currentPID = getCurrentTip()->PID;
}

static void addReadout(screen_t* scr, uint8_t x, uint8_t y, widgetGetter getter) {
  addDisplay(scr, x, y, FONT_6X8, getter, 0, VALUE_CHARS);
}

static void addAdcEditor(screen_t* scr, uint8_t y, widgetGetter getter, widgetSetter setter,
                         int tab) {
  widget_t* w = addEditable(scr, 1, y, FONT_6X8, getter, setter, VALUE_CHARS, tab);
  w->editable.step = ADC_STEP;
  w->editable.big_step = ADC_BIG_STEP;
}

static void setDebugHooks(screen_t* scr) {
  scr->draw = default_screenDraw;
  scr->processInput = default_screenProcessInput;
  scr->update = default_screenUpdate;
  scr->init = debug_screen_init;
}

void debug_screen_setup(screen_t* scr) {
  setDebugHooks(scr);
  addReadout(scr, 1, 0, debug_screen_getADC1_1);
  addReadout(scr, 1, 20, debug_screen_getP);
  addReadout(scr, 30, 20, debug_screen_getI);
  addReadout(scr, 60, 20, debug_screen_getD);
  addReadout(scr, 1, 30, debug_screen_getError);
  addReadout(scr, 1, 40, debug_screen_getOutput);
}

void debug_screen2_setup(screen_t* scr) {
  setDebugHooks(scr);
  scr->onEnter = debug_screen2_on_enter;
  scr->onExit = debug_screen2_on_exit;
  addReadout(scr, 1, 0, debug_screen_getADC1_1);
  addAdcEditor(scr, 10, debug_screen2_getDebugSetpoint, debug_screen2_setDebugSetpoint, 0);
  addAdcEditor(scr, 20, debug_screen2_getCalcAt200, debug_screen2_setCalcAt200, 1);
  addAdcEditor(scr, 30, debug_screen2_getCalcAt300, debug_screen2_setCalcAt300, 2);
  addAdcEditor(scr, 40, debug_screen2_getCalcAt400, debug_screen2_setCalcAt400, 3);
  addButton(scr, 2, "SAVE", saveDebug2, 4, 4);
  addButton(scr, 90, "CANCEL", cancelDebug2, 6, 5);
}
