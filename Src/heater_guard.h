// Heater fault guard: the heater must never be driven blind. A sensor that sees the tip answers
// the heater: when the heater is cut, the reading falls below the course it was on, by an amount
// that follows the power that was flowing. A shorted thermocouple, a stuck or drifting amplifier
// or an open heater does not. The guard keeps an upper bound of the tip's temperature from the
// heat delivered since the reading was last seen to answer, and cuts the heater for a probe
// before that bound could pass the limit; a reading that does not answer, a reading that falls
// faster than any tip cools, or a reading above the hottest target latches a fault that keeps
// the heater off and sounds the alarm until the power is cycled.
#pragma once

#include <cstdint>

typedef enum {
  heater_fault_none = 0,
  heater_fault_no_response = 1,       // the reading did not answer a cut of the heater
  heater_fault_implausible = 2,       // the reading moved as no tip can: too fast, or hotter
                                      // than the heat delivered could make it
  heater_fault_over_temperature = 3,  // the reading is above the hottest target
} heater_fault_t;

// ---- Limits. The guard latches before the tip can pass its target by OVER_TARGET_C, and before
// it can pass LIMIT_C, the hottest settable target.
// The bound is of the tip's mean temperature, taken from the sensor, which sits above the mean by
// the gradient that carries the heat into the tip: about 6 C at 450 C in still air. SENSOR_LEAD_C
// allows that much at the top, where there is no other room.
constexpr uint16_t HEATER_GUARD_LIMIT_C = 450;
constexpr uint16_t HEATER_GUARD_OVER_TARGET_C = 50;
constexpr uint16_t HEATER_GUARD_SENSOR_LEAD_C = 5;
// Below the top, the bound stops READING_MARGIN_C short of target + OVER_TARGET_C: it starts from
// the reading, which between and below the calibration's points can lie a few degrees under the
// tip ("B" reads 100 C with the tip at 104 C).
constexpr uint16_t HEATER_GUARD_READING_MARGIN_C = 5;

// ---- What the guard assumes of the heater and the tip (the world's cartridge within about 10 %:
// 2.2 J/K, 0.0261 W/K to still air). Less capacity and less loss than a tip has keep the bound
// above the tip's true temperature; more power too: a 12 V supply gives a quarter of it.
constexpr double HEATER_GUARD_HEATER_W = 72.0;            // 24 V on 8 ohm while the gate is high
constexpr double HEATER_GUARD_TIP_J_PER_K = 2.1;          // least heat capacity of a tip
constexpr double HEATER_GUARD_TIP_LOSS_W_PER_K = 0.0245;  // least loss to still air
constexpr double HEATER_GUARD_ROOM_C = 30.0;              // the warmest room it loses heat to
// The least share of the assumed heater power that may really flow (12 V on a 24 V heater).
constexpr double HEATER_GUARD_LEAST_POWER_SHARE = 0.25;

// ---- Probes. A probe is due once the bound comes within DUE_MARGIN_C of the limit, and as soon
// as the heater drives after the reading was in doubt (start-up, a tip put in, a jump); also once
// every VERIFY_EVERY_MS while the heater drives hard enough that the least answer it can expect is
// VERIFY_MIN_ANSWER_COUNTS_PER_S or more (a stuck reading that happens to hold the target harms
// nothing, but it is found).
constexpr double HEATER_GUARD_DUE_MARGIN_C = 1.0;
constexpr uint32_t HEATER_GUARD_VERIFY_EVERY_MS = 600000;
constexpr double HEATER_GUARD_VERIFY_MIN_ANSWER_COUNTS_PER_S = 1.0;
// The reading's course is kept in bins of BIN_MS, the last BINS of them. Before the cut it is a
// straight line, fitted over a window in which the least answer the probe can expect would move
// the reading by TREND_COUNTS, within TREND_MIN_BINS..TREND_MAX_BINS: short where the answer is
// strong (a long line would bend with a joint's curving course), long where it is weak (a long
// line's slope is steadier). The drive must have run through the window and LEAD_BINS before it,
// so that the course is a straight line; a bound at the limit cuts without waiting for that.
constexpr uint32_t HEATER_GUARD_BIN_MS = 40;
constexpr uint8_t HEATER_GUARD_BINS = 64;
constexpr uint8_t HEATER_GUARD_TREND_MIN_BINS = 6;
constexpr uint8_t HEATER_GUARD_TREND_MAX_BINS = 50;
constexpr uint8_t HEATER_GUARD_LEAD_BINS = 3;
constexpr double HEATER_GUARD_TREND_COUNTS = 8.0;
// A cut answers once a bin's mean reading lies ANSWER_COUNTS, plus SLOPE_COUNTS per window length
// of time since the cut, below the line: readings in whole counts can tilt a line by about a
// count over its window. The bin in which the heater was cut is not judged.
constexpr double HEATER_GUARD_ANSWER_COUNTS = 2.0;
constexpr double HEATER_GUARD_SLOPE_COUNTS = 1.0;
// How a sensor answers a cut, from the tip's heat flow: after CUT_DELAY_MS (the heater's own heat
// still flowing into the sensor) the reading falls below its course by at least
// CUT_RESPONSE_C_PER_WS per watt that was flowing, per second. A probe gives a sensor at the
// least power share three times the time that would take, within PROBE_MIN_MS..PROBE_MAX_MS.
constexpr double HEATER_GUARD_CUT_RESPONSE_C_PER_WS = 0.7;
constexpr uint32_t HEATER_GUARD_CUT_DELAY_MS = 80;
constexpr uint32_t HEATER_GUARD_PROBE_MIN_MS = 200;
constexpr uint32_t HEATER_GUARD_PROBE_MAX_MS = 3000;

// ---- A reading hotter than the heat. The bound is of the tip's mean temperature; the sensor
// leads it by the gradient that carries the heat in, at most about 11 C at full drive. A reading
// more than MOST_LEAD_C above the bound for longer than SETTLE_MS is hotter than any heat
// delivered since the reading last answered (or since it settled on an idle tip) could have made
// the tip: an amplifier stuck at a hot reading or drifting up, with the heater idle.
constexpr double HEATER_GUARD_MOST_LEAD_C = 25.0;

// ---- Jumps. A reading that falls by more than JUMP_C within one to two FALL_WINDOW_MS falls
// faster than any tip cools (a ground plane at 450 C takes about 10 C in that time) and latches;
// one that rises as fast, or reads as an open input, is a tip being pulled or put in: the fall
// check then waits SETTLE_MS, and the reading must answer again before it is trusted.
constexpr uint16_t HEATER_GUARD_JUMP_C = 50;
constexpr uint32_t HEATER_GUARD_FALL_WINDOW_MS = 250;
constexpr uint32_t HEATER_GUARD_SETTLE_MS = 1000;

// ---- Over-temperature. A reading above OVER_TEMP_C, or above the counts at which the tip's
// calibration reaches OVER_TEMP_C above the cold junction (counts do not wrap as degrees can),
// for more than OVER_TEMP_READINGS readings in a row while the tip is in. A pulled tip passes the
// band in at most ten readings, the length of the reading's rolling average.
constexpr uint16_t HEATER_GUARD_OVER_TEMP_C = 460;
constexpr uint8_t HEATER_GUARD_OVER_TEMP_READINGS = 12;

// What the guard looks at in one control step.
typedef struct {
  uint32_t now;       // tick, ms
  uint16_t reading;   // averaged tip reading, ADC counts
  uint16_t readingC;  // the same in degrees
  uint16_t targetC;   // the active target in degrees; 0 while the heater is off
  uint32_t drive;     // heaterGateTakeDrive(): the drive delivered since the previous step
  double output;      // what the controller asks for, a fraction of full power
} heater_guard_step_t;

// One step per measurement. Returns the output the heater may get: the one asked for; 0 while the
// input reads open, while probing and once a fault has latched (which also latches the gate).
double heaterGuardStep(const heater_guard_step_t& step);
// The latched fault, heater_fault_none while there is none.
heater_fault_t heaterGuardFault(void);
// Probes started since power-up, and probes that found the reading answering.
uint32_t heaterGuardProbes(void);
uint32_t heaterGuardProbesPassed(void);
// The guard's upper bound of the tip's mean temperature, degrees, and whether the reading has
// answered since it was last in doubt.
double heaterGuardBoundC(void);
bool heaterGuardReadingVerified(void);
