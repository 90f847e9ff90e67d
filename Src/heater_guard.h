// Heater fault guard: the heater must never be driven blind. It watches every control step for a
// heater driven hard while the tip reading does not answer, and for a reading that falls faster
// than any tip can cool; either one latches a fault that keeps the heater off and sounds the
// alarm until the power is cycled.
#pragma once

#include <cstdint>

typedef enum {
  heater_fault_none = 0,
  heater_fault_no_response = 1,  // driven hard, the reading neither rose nor fell when cut
  heater_fault_implausible = 2,  // the reading fell faster than a tip can cool
} heater_fault_t;

// PID output (fraction of full power) from which the heater counts as driven hard: about 34 W,
// several times what a tip in still air needs to hold the hottest target, so only a joint (or a
// reading that does not see the heat) keeps the controller there. The controller's integral
// limit may keep it from its output limit, so the threshold is not tied to that.
constexpr double HEATER_GUARD_HARD_OUTPUT = 0.6;
// Driven hard, the reading must rise by ANSWER_COUNTS within a time that shrinks as the reading
// nears the hottest tip the guard allows: a tip heated blind rises by up to about 10 C/s, and the
// guard waits half the time that would take to reach LIMIT_C, within MIN_MS..MAX_MS. A heavy
// joint can hold a hot tip level at full drive, so a late answer means a probe, not a fault.
constexpr uint16_t HEATER_GUARD_LIMIT_C = 450;
constexpr uint32_t HEATER_GUARD_ANSWER_MS_PER_C = 50;
constexpr uint32_t HEATER_GUARD_ANSWER_MIN_MS = 1500;
constexpr uint32_t HEATER_GUARD_ANSWER_MAX_MS = 6000;
constexpr uint16_t HEATER_GUARD_ANSWER_COUNTS = 20;

constexpr uint32_t heaterGuardAnswerMs(uint16_t readingC) {
  const uint32_t headroomC = readingC < HEATER_GUARD_LIMIT_C ? HEATER_GUARD_LIMIT_C - readingC : 0;
  const uint32_t ms = headroomC * HEATER_GUARD_ANSWER_MS_PER_C;
  return ms < HEATER_GUARD_ANSWER_MIN_MS   ? HEATER_GUARD_ANSWER_MIN_MS
         : ms > HEATER_GUARD_ANSWER_MAX_MS ? HEATER_GUARD_ANSWER_MAX_MS
                                           : ms;
}
// Probe: the heater is cut for at most PROBE_MS; a sensor that answers falls by PROBE_COUNTS.
constexpr uint32_t HEATER_GUARD_PROBE_MS = 800;
constexpr uint16_t HEATER_GUARD_PROBE_COUNTS = 6;
// Implausible: a fall of more than FALL_COUNTS within one to two FALL_WINDOW_MS, once the tip has
// been in place for SETTLE_MS (a tip just put in falls from the open-input reading).
constexpr uint32_t HEATER_GUARD_FALL_WINDOW_MS = 250;
constexpr uint16_t HEATER_GUARD_FALL_COUNTS = 600;
constexpr uint32_t HEATER_GUARD_SETTLE_MS = 1000;

// Hard drive counts only while the reading is this far below its target: holding the target, even
// at a high output under a steady load, is the controller answering the reading.
constexpr uint16_t HEATER_GUARD_BELOW_TARGET_COUNTS = 12;

// What the guard looks at in one control step.
typedef struct {
  uint32_t now;       // tick
  uint16_t reading;   // averaged tip reading, ADC counts
  uint16_t readingC;  // the same in degrees; only sets how long the reading may take to answer
  double target;      // the controller's set point, ADC counts
  double output;      // what the controller asks for, a fraction of full power
  bool heaterOn;      // the heater PWM runs
} heater_guard_step_t;

// One step per measurement. Returns the output the heater may get: the one asked for, 0 while
// probing, 0 once a fault has latched.
double heaterGuardStep(const heater_guard_step_t& step);
// The latched fault, heater_fault_none while there is none.
heater_fault_t heaterGuardFault(void);
// Probes started since power-up (each cut the heater for up to HEATER_GUARD_PROBE_MS).
uint32_t heaterGuardProbes(void);
