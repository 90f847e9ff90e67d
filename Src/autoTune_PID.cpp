// Relay autotuner: drives the heater fully on below the target and off above it, and turns each
// oscillation's swing and period into Ziegler-Nichols gains averaged over the run, in the PID's
// own units (per second).
#include "autoTune_PID.h"

#include <cmath>
#include <numbers>

#include "pid.h"
#include "stm32f1xx_hal.h"
#include "tempsensors.h"

namespace {

struct GainRule {
  double kp;        // times the ultimate gain
  double integral;  // integral time, times the oscillation period
};

// The derivative of the rules is left out: on the heater-off reading of the tip it only added
// drive noise, and recovered a touched joint no faster.
constexpr GainRule gainRules[] = {
    {0.6, 0.5},   // znModeBasicPID
    {0.33, 0.5},  // znModeLessOvershoot
    {0.2, 0.5},   // znModeNoOvershoot
    {0.45, 2.2},  // znModeLongIntegralPI
};
constexpr uint8_t GAIN_RULE_COUNT = sizeof(gainRules) / sizeof(gainRules[0]);

// The first oscillations start from the cold tip and are left out of the averages.
constexpr int SETTLING_OSCILLATIONS = 2;
constexpr double EXTREME_START = 1000000.0;
constexpr double MS_PER_SECOND = 1000.0;

double targetInputValue = 0;
double minOutput = 0, maxOutput = 0;
uint8_t znMode = znModeBasicPID;
int cycles = AUTOTUNE_CYCLES;
int i = 0;
uint8_t output = 0;
double outputValue = 0;
uint32_t microseconds = 0;  // tick (ms) of the previous tuning step
uint32_t t1 = 0, t2 = 0;
uint32_t tHigh = 0, tLow = 0;
double max = 0, min = 0;
double pAverage = 0, iAverage = 0;
double kp = 0, ki = 0, kd = 0;
int16_t maxI = 0, minI = 0;
uint8_t aborted = 0;
double kpBeforeRun = 0, kiBeforeRun = 0, kdBeforeRun = 0;
int16_t maxIBeforeRun = 0, minIBeforeRun = 0;

const GainRule& selectedRule() {
  // A mode without constants of its own uses the basic rule.
  return gainRules[znMode < GAIN_RULE_COUNT ? znMode : uint8_t{znModeBasicPID}];
}

// The gains of one completed oscillation; a period of 0 (an oscillation within one tick) has no
// meaningful scale, so the previous gains stand.
void computeOscillationGains() {
  const uint32_t period = tHigh + tLow;
  if (period == 0) {
    return;
  }
  const double ku =
      (4.0 * ((maxOutput - minOutput) * 0.5)) / (2 * ((max - min) * std::numbers::pi));
  const double tuSeconds = static_cast<double>(period) / MS_PER_SECOND;
  const GainRule& rule = selectedRule();
  kp = rule.kp * ku;
  ki = kp / (rule.integral * tuSeconds);
  kd = 0;
}

void computeIntegralLimits() {
  maxI = fittedIntegralMax(maxOutput - minOutput, ki);
  minI = fittedIntegralMin(maxI);
}

// Ends the run without a result: heater off, the gains from before the run.
void abortRun() {
  aborted = 1;
  output = 0;
  outputValue = minOutput;
  kp = kpBeforeRun;
  ki = kiBeforeRun;
  kd = kdBeforeRun;
  maxI = maxIBeforeRun;
  minI = minIBeforeRun;
}

bool phaseTooLong(uint32_t now) {
  const uint32_t phaseStart = output ? t2 : t1;
  return now - phaseStart > AUTOTUNE_MAX_PHASE_MS;
}

}  // namespace

void autoTuneSetTargetInputValue(double target) { targetInputValue = target; }

void autoTuneSetOutputRange(double minimum, double maximum) {
  minOutput = minimum;
  maxOutput = maximum;
}

void autoTuneSetZNMode(uint8_t zn) { znMode = zn; }

void autoTuneStartTuningLoop(void) {
  i = 0;
  output = 1;
  outputValue = maxOutput;
  const uint32_t now = HAL_GetTick();
  t1 = t2 = now;
  tHigh = tLow = 0;
  microseconds = now;
  max = -EXTREME_START;
  min = EXTREME_START;
  pAverage = iAverage = 0;
  aborted = 0;
  kpBeforeRun = kp;
  kiBeforeRun = ki;
  kdBeforeRun = kd;
  maxIBeforeRun = maxI;
  minIBeforeRun = minI;
}

double autoTuneTunePID(double input) {
  if (autoTuneisFinished()) {
    return outputValue;  // a finished or aborted run keeps the heater off
  }
  microseconds = HAL_GetTick();

  // A tip that cannot follow the relay, or no tip at all, would otherwise tune forever.
  if (input > NO_IRON_ADC || phaseTooLong(microseconds)) {
    abortRun();
    return outputValue;
  }

  if (!(max > input)) max = input;
  if (!(input > min)) min = input;

  if (output == 1 && input > targetInputValue) {
    output = 0;
    outputValue = minOutput;
    t1 = HAL_GetTick();
    tHigh = t1 - t2;
    max = targetInputValue;
  }
  if (output == 0 && input < targetInputValue) {
    output = 1;
    outputValue = maxOutput;
    t2 = HAL_GetTick();
    tLow = t2 - t1;
    computeOscillationGains();
    if (i > SETTLING_OSCILLATIONS - 1) {
      pAverage += kp;
      iAverage += ki;
    }
    min = targetInputValue;
    i = i + 1;
  }

  if (i >= cycles) {
    output = 0;
    outputValue = minOutput;
    const double averaged = cycles - SETTLING_OSCILLATIONS;
    kp = pAverage / averaged;
    ki = iAverage / averaged;
    computeIntegralLimits();
  }
  return outputValue;
}

double autoTuneGetKp(void) { return kp; }
double autoTuneGetKi(void) { return ki; }
double autoTuneGetKd(void) { return kd; }
int16_t autoTuneGetMaxI(void) { return maxI; }
int16_t autoTuneGetMinI(void) { return minI; }

void autoTuneStoreResult(pid_values_t* pid) {
  pid->Kp = kp;
  pid->Ki = ki;
  pid->Kd = kd;
  pid->maxI = maxI;
  pid->minI = minI;
}

uint8_t autoTuneisFinished(void) { return (i >= cycles || aborted) ? 1 : 0; }

uint8_t autoTuneWasAborted(void) { return aborted; }
