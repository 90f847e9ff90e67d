// The PID controller of the heater, and the hand-over to the relay autotuner while tuning.
#include "pid.h"

#include "autoTune_PID.h"
#include "settings.h"
#include "stm32f1xx_hal.h"
#include "tempsensors.h"

// Tick (ms) at the end of the last controller step.
uint32_t lastTime = 0;

namespace {

// Target of a tuning run: the tip's reading at 300 C, heater fully off or fully on.
constexpr uint16_t AUTOTUNE_TARGET_C = 300;
constexpr double AUTOTUNE_OUTPUT_MIN = 0.0;
constexpr double AUTOTUNE_OUTPUT_MAX = 1.0;
constexpr double MS_PER_SECOND = 1000.0;
// Longest interval a step integrates and differentiates over. Measurements come every 3 to 15 ms
// and a settings save holds the main loop for about 75 ms; a longer gap is no interval the error
// held over: the first step after start-up (from tick 0), the first after a tuning run (the
// whole run). Taken whole it slammed the integral into a limit, and it made the step's
// arithmetic depend on the tick the station powered up with.
constexpr uint32_t MAX_STEP_MS = 100;
constexpr double PERCENT = 100.0;

double max = 0, min = 0;
double Kp = 0, Ki = 0, Kd = 0;
double maxI = 0, minI = 0;
double integral = 0;
double pre_error = 0;
double p = 0, i = 0, d = 0;
double currentOutput = 0;
uint8_t autoTuneRequested = 0;
uint8_t autoTuneRunning = 0;

double clampedIntegral(double value) {
  if (value > maxI) return maxI;
  if (value < minI) return minI;
  return value;
}

void startTuningRun() {
  autoTuneSetOutputRange(AUTOTUNE_OUTPUT_MIN, AUTOTUNE_OUTPUT_MAX);
  // The relay swings with the fast heater-to-sensor lag, so the Ziegler-Nichols integral time of
  // half its period winds the integral up within the last degrees of every heat-up and carries
  // the tip past low targets; 2.2 periods leave the slow tip body to the integral. The PI gain
  // of 0.45 Ku then brakes the heat-up early enough and brings a touched joint back to within
  // 2 C.
  autoTuneSetZNMode(znModeLongIntegralPI);
  autoTuneSetTargetInputValue(static_cast<double>(human2adc(AUTOTUNE_TARGET_C)));
  autoTuneStartTuningLoop();
}

}  // namespace

void setupPID(double _max, double _min, double _Kp, double _Kd, double _Ki, int16_t _minI,
              int16_t _maxI) {
  max = _max;
  min = _min;
  Kp = _Kp;
  Kd = _Kd;
  Ki = _Ki;
  minI = _minI;
  maxI = _maxI;
  integral = 0;
  pre_error = 0;
  // The first step's time step runs from here: the tick at power-up may be anywhere.
  lastTime = HAL_GetTick();
}

void setupPIDFromStruct(void) {
  setupPID(currentPID.max, currentPID.min, currentPID.Kp, currentPID.Kd, currentPID.Ki,
           currentPID.minI, currentPID.maxI);
}

void resetPID(void) {
  integral = 0;
  pre_error = 0;
}

double calculatePID(double setpoint, double pv) {
  if (autoTuneRequested) {
    autoTuneRequested = 0;
    autoTuneRunning = 1;
    startTuningRun();
  }
  if (autoTuneRunning) {
    if (!autoTuneisFinished()) {
      return autoTuneTunePID(pv);
    }
    autoTuneRunning = 0;
  }

  uint32_t stepMs = HAL_GetTick() - lastTime;
  if (stepMs > MAX_STEP_MS) stepMs = MAX_STEP_MS;
  const double dt = static_cast<double>(stepMs) / MS_PER_SECOND;
  const double error = setpoint - pv;
  const double P = error * Kp;

  // Two steps within one tick have no measurable slope: treat it as flat rather than dividing by 0.
  double derivative = 0;
  if (error != pre_error && dt > 0) {
    derivative = (error - pre_error) / dt;
  }
  const double D = derivative * Kd;

  // While the output is held at a limit by an error pushing it further, the integral keeps its
  // value: a heat-up at full power would otherwise wind it up to its limit and carry the tip past
  // the target until the overshoot has wound it down again.
  const double accumulated = clampedIntegral(integral + dt * error);
  const double unheld = (P + Ki * accumulated) + D;
  if (!((unheld > max && error > 0) || (unheld < min && error < 0))) {
    integral = accumulated;
  }
  const double I = Ki * integral;

  const double output = (P + I) + D;
  p = P;
  i = I;
  d = D;

  double result = output;
  if (output > max) {
    result = max;
  } else if (output < min) {
    result = min;
  }
  pre_error = error;
  lastTime = HAL_GetTick();
  currentOutput = result;
  return result;
}

double getPID_P(void) { return p * PERCENT; }
double getPID_I(void) { return i * PERCENT; }
double getPID_D(void) { return d * PERCENT; }
double getOutput(void) { return currentOutput * PERCENT; }
double getError(void) { return pre_error; }

void startAutoTune(void) { autoTuneRequested = 1; }

uint8_t isAutoTuneFinished(void) { return (!autoTuneRequested && !autoTuneRunning) ? 1 : 0; }
