// Relay autotuner: oscillates the tip around a target and derives PID gains from the swing.
#pragma once

#include <cstdint>

#include "settings.h"

// Gain rules: Ziegler-Nichols variants, and a PI rule with the Ziegler-Nichols PI gain (0.45 Ku)
// and the Tyreus-Luyben integral time (2.2 periods against half a period).
enum : uint8_t {
  znModeBasicPID = 0,
  znModeLessOvershoot = 1,
  znModeNoOvershoot = 2,
  znModeLongIntegralPI = 3,
};

// Oscillations in one run.
constexpr int AUTOTUNE_CYCLES = 100;
// A relay phase (on or off) longer than this ends the run as aborted: the tip cannot follow.
constexpr uint32_t AUTOTUNE_MAX_PHASE_MS = 120000;

void autoTuneSetTargetInputValue(double target);
void autoTuneSetOutputRange(double min, double max);
// Any value is stored; values other than the three rules use the basic PID constants.
void autoTuneSetZNMode(uint8_t zn);
// Starts a run with the heater on.
void autoTuneStartTuningLoop(void);
// One tuning step with the current tip reading (ADC counts); returns the heater output to apply.
double autoTuneTunePID(double input);
// Gains of the last oscillation; after a completed run, the averaged result. Ki is per
// count-second and Kd per count/second, as the PID uses them; Kd is 0 (no derivative).
double autoTuneGetKp(void);
double autoTuneGetKi(void);
double autoTuneGetKd(void);
// Integral limits (count-seconds) that fit the result of the last completed run: Ki times the
// upper limit spans the output range.
int16_t autoTuneGetMaxI(void);
int16_t autoTuneGetMinI(void);
// Writes the result of the last completed run (gains and integral limits) into a tuning record;
// its output limits stay.
void autoTuneStoreResult(pid_values_t* pid);
// Returns 1 once the run has completed its oscillations or was aborted, else 0.
uint8_t autoTuneisFinished(void);
// Returns 1 if the last run ended without a result (a phase lasted too long, or no iron was
// seen); the gains are then those from before the run. 0 for a completed or running run.
uint8_t autoTuneWasAborted(void);
