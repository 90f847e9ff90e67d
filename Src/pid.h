// The heater's PID controller: one instance, working on raw tip ADC counts.
#pragma once

#include <cstdint>

// Integral limits (count-seconds) that fit an integral gain: Ki times the upper limit spans the
// output range once, since the integral alone must be able to hold the hottest target under a
// load, and a wider limit only lets it wind further; the lower limit is a quarter of that below
// zero. Whole count-seconds, at least 1, saturated to the record's int16 field.
constexpr int16_t fittedIntegralMax(double outputSpan, double Ki) {
  const double countSeconds = outputSpan / Ki;
  if (!(countSeconds < INT16_MAX)) return INT16_MAX;
  if (countSeconds < 1) return 1;
  return static_cast<int16_t>(countSeconds + 0.5);
}
constexpr int16_t fittedIntegralMin(int16_t maxI) {
  const int16_t quarter = static_cast<int16_t>((maxI + 2) / 4);  // rounded half up
  return static_cast<int16_t>(-(quarter < 1 ? 1 : quarter));
}

// Loads limits and gains and clears the integral and the previous error. Note the parameter
// order: Kd before Ki, minI before maxI.
void setupPID(double _max, double _min, double _Kp, double _Kd, double _Ki, int16_t _minI,
              int16_t _maxI);
// Loads the working copy currentPID into the controller.
void setupPIDFromStruct(void);
// Clears the integral and the previous error, e.g. for a new target.
void resetPID(void);
// One controller step; returns the output within [min, max], or the tuner's relay output while
// an automatic tuning run is active.
double calculatePID(double setpoint, double pv);

// Terms of the last step before the output limit, in percent of full power.
double getPID_P(void);
double getPID_I(void);
double getPID_D(void);
// Output of the last step in percent of full power.
double getOutput(void);
// Error of the last step in ADC counts.
double getError(void);

// Requests an automatic tuning run; it starts with the next controller step.
void startAutoTune(void);
// Returns 1 when no tuning run is requested or running, else 0.
uint8_t isAutoTuneFinished(void);
