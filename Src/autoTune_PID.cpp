// Relay autotuner: drives the heater fully on below the target and off above it, and turns each
// oscillation's swing and period into Ziegler-Nichols gains averaged over the run.
#include "autoTune_PID.h"

#include <numbers>

#include "stm32f1xx_hal.h"
#include "tempsensors.h"

namespace {

struct GainRule {
  double kp;
  double integral;
  double derivative;
};

constexpr GainRule gainRules[] = {
    {0.6, 0.5, 0.125},  // znModeBasicPID
    {0.33, 0.5, 0.33},  // znModeLessOvershoot
    {0.2, 0.5, 0.33},   // znModeNoOvershoot
};
constexpr uint8_t GAIN_RULE_COUNT = sizeof(gainRules) / sizeof(gainRules[0]);

// The first oscillations start from the cold tip and are left out of the averages.
constexpr int SETTLING_OSCILLATIONS = 2;
constexpr double EXTREME_START = 1000000.0;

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
double pAverage = 0, iAverage = 0, dAverage = 0;
double kp = 0, ki = 0, kd = 0;
uint8_t aborted = 0;
double kpBeforeRun = 0, kiBeforeRun = 0, kdBeforeRun = 0;

const GainRule& selectedRule() {
  // A mode without constants of its own uses the basic rule.
  return gainRules[znMode < GAIN_RULE_COUNT ? znMode : uint8_t{znModeBasicPID}];
}

// The gains of one completed oscillation; a step interval or a period of 0 (steps within one
// tick) has no meaningful scale, so the previous gains stand.
void computeOscillationGains(uint32_t deltaT) {
  const uint32_t period = tHigh + tLow;
  if (deltaT == 0 || period == 0) {
    return;
  }
  const double ku =
      (4.0 * ((maxOutput - minOutput) * 0.5)) / (2 * ((max - min) * std::numbers::pi));
  const double tu = static_cast<double>(period);
  const double interval = static_cast<double>(deltaT);
  const GainRule& rule = selectedRule();
  kp = rule.kp * ku;
  ki = (kp / (rule.integral * tu)) * interval;
  kd = ((rule.derivative * kp) * tu) / interval;
}

// Ends the run without a result: heater off, the gains from before the run.
void abortRun() {
  aborted = 1;
  output = 0;
  outputValue = minOutput;
  kp = kpBeforeRun;
  ki = kiBeforeRun;
  kd = kdBeforeRun;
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
  pAverage = iAverage = dAverage = 0;
  aborted = 0;
  kpBeforeRun = kp;
  kiBeforeRun = ki;
  kdBeforeRun = kd;
}

double autoTuneTunePID(double input) {
  if (autoTuneisFinished()) {
    return outputValue;  // a finished or aborted run keeps the heater off
  }
  const uint32_t previous = microseconds;
  microseconds = HAL_GetTick();
  const uint32_t deltaT = microseconds - previous;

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
    computeOscillationGains(deltaT);
    if (i > SETTLING_OSCILLATIONS - 1) {
      pAverage += kp;
      iAverage += ki;
      dAverage += kd;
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
    kd = dAverage / averaged;
  }
  return outputValue;
}

double autoTuneGetKp(void) { return kp; }
double autoTuneGetKi(void) { return ki; }
double autoTuneGetKd(void) { return kd; }

uint8_t autoTuneisFinished(void) { return (i >= cycles || aborted) ? 1 : 0; }

uint8_t autoTuneWasAborted(void) { return aborted; }
