// Heater fault guard: no-response watch with a cut-the-heater probe, and the fall-rate check.
#include "heater_guard.h"

#include "buzzer.h"
#include "tempsensors.h"

namespace {

heater_fault_t fault = heater_fault_none;

// No-response watch: the start of the present stretch of hard drive and the reading then.
bool watching = false;
uint32_t watchStart = 0;
uint16_t watchReading = 0;
// Probe in progress: its start and the reading then.
bool probing = false;
uint32_t probeStart = 0;
uint16_t probeReading = 0;
uint32_t probesStarted = 0;

// Fall check: highest reading of the present and of the previous window, and the tip's settling.
uint32_t fallWindowStart = 0;
uint16_t fallWindowPeak = 0;
uint16_t previousWindowPeak = 0;
bool tipSettling = true;
uint32_t tipInPlaceSince = 0;

void latch(heater_fault_t found) {
  fault = found;
  buzzer_alarm_start();
}

void restartWatch(uint32_t now, uint16_t reading) {
  watching = true;
  watchStart = now;
  watchReading = reading;
}

// While the tip is out (or just back) the fall check waits: the reading drops from the open
// input's value to the new tip's as soon as one is put in.
bool tipSettled(uint32_t now, uint16_t reading) {
  if (reading > NO_IRON_ADC) {
    tipSettling = true;
    return false;
  }
  if (tipSettling) {
    tipSettling = false;
    tipInPlaceSince = now;
    fallWindowStart = now;
    fallWindowPeak = previousWindowPeak = reading;
  }
  return now - tipInPlaceSince > HEATER_GUARD_SETTLE_MS;
}

// Whether the reading fell by more than a tip can cool within the last one to two windows.
bool fellImplausibly(uint32_t now, uint16_t reading) {
  if (now - fallWindowStart >= HEATER_GUARD_FALL_WINDOW_MS) {
    previousWindowPeak = fallWindowPeak;
    fallWindowPeak = reading;
    fallWindowStart = now;
  } else if (reading > fallWindowPeak) {
    fallWindowPeak = reading;
  }
  const uint16_t peak = fallWindowPeak > previousWindowPeak ? fallWindowPeak : previousWindowPeak;
  return peak > reading && peak - reading > HEATER_GUARD_FALL_COUNTS;
}

// A probe ends as soon as the reading has fallen; a reading that stays put for the whole probe
// is not looking at the heated tip.
double stepProbe(uint32_t now, uint16_t reading) {
  if (probeReading > reading && probeReading - reading >= HEATER_GUARD_PROBE_COUNTS) {
    probing = false;
    watching = false;
    return 0;
  }
  if (now - probeStart > HEATER_GUARD_PROBE_MS) latch(heater_fault_no_response);
  return 0;
}

// Driven hard towards a target the reading is well below (holding the target is an answer).
bool drivenHard(const heater_guard_step_t& s) {
  return s.heaterOn && s.output >= HEATER_GUARD_HARD_OUTPUT &&
         s.reading + HEATER_GUARD_BELOW_TARGET_COUNTS < s.target;
}

// The rise is counted from the lowest reading of the stretch: a tip just put in reads lower and
// lower as the average leaves the open input's value, then rises.
double stepWatch(const heater_guard_step_t& s) {
  const uint32_t now = s.now;
  const uint16_t reading = s.reading;
  const double output = s.output;
  if (!drivenHard(s)) {
    watching = false;
    return output;
  }
  if (!watching || reading > watchReading + HEATER_GUARD_ANSWER_COUNTS) {
    restartWatch(now, reading);  // the reading answers: watch the next stretch
    return output;
  }
  if (reading < watchReading) watchReading = reading;
  if (now - watchStart <= heaterGuardAnswerMs(s.readingC)) return output;
  probing = true;
  ++probesStarted;
  probeStart = now;
  probeReading = reading;
  return 0;
}

}  // namespace

double heaterGuardStep(const heater_guard_step_t& step) {
  const uint32_t now = step.now;
  const uint16_t reading = step.reading;
  if (fault != heater_fault_none) return 0;
  // The fall windows follow every reading of a tip in place, so that they hold only recent ones
  // by the time the tip has settled.
  const bool settled = tipSettled(now, reading);
  const bool fell = reading <= NO_IRON_ADC && fellImplausibly(now, reading);
  if (settled && fell) {
    latch(heater_fault_implausible);
    return 0;
  }
  // With the tip out there is nothing to heat or to answer: watch afresh once one is back.
  if (reading > NO_IRON_ADC) {
    watching = probing = false;
    return step.output;
  }
  const double allowed = probing ? stepProbe(now, reading) : stepWatch(step);
  return fault == heater_fault_none ? allowed : 0;
}

heater_fault_t heaterGuardFault(void) { return fault; }

uint32_t heaterGuardProbes(void) { return probesStarted; }
