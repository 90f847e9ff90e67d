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

// PID output (fraction of full power) from which the heater counts as driven hard: no tip in still
// air needs this much to hold any temperature it may be set to.
constexpr double HEATER_GUARD_HARD_OUTPUT = 0.5;
// Driven hard for this long, the reading must have risen by ANSWER_COUNTS, or a probe follows.
constexpr uint32_t HEATER_GUARD_ANSWER_MS = 1500;
constexpr uint16_t HEATER_GUARD_ANSWER_COUNTS = 20;
// Probe: the heater is cut for at most PROBE_MS; a sensor that answers falls by PROBE_COUNTS.
constexpr uint32_t HEATER_GUARD_PROBE_MS = 800;
constexpr uint16_t HEATER_GUARD_PROBE_COUNTS = 6;
// Implausible: a fall of more than FALL_COUNTS within one to two FALL_WINDOW_MS, once the tip has
// been in place for SETTLE_MS (a tip just put in falls from the open-input reading).
constexpr uint32_t HEATER_GUARD_FALL_WINDOW_MS = 250;
constexpr uint16_t HEATER_GUARD_FALL_COUNTS = 600;
constexpr uint32_t HEATER_GUARD_SETTLE_MS = 1000;

// One step per measurement: the tick, the averaged tip reading (ADC counts), the output the
// controller asks for and whether the heater PWM runs. Returns the output the heater may get:
// the one asked for, 0 while probing, 0 once a fault has latched.
double heaterGuardStep(uint32_t now, uint16_t reading, double output, bool heaterOn);
// The latched fault, heater_fault_none while there is none.
heater_fault_t heaterGuardFault(void);
// Probes started since power-up (each cut the heater for up to HEATER_GUARD_PROBE_MS).
uint32_t heaterGuardProbes(void);
