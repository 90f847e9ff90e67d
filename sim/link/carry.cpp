// Carry as text: "HEATER SENSOR BODY IN_STAND TIP_PRESENT LOAD FAULT STUCK_COUNTS DRIFT_RATE
// DRIFT_FROM TIP".
#include "carry.h"

#include <cstdio>
#include <sstream>

namespace tipctl::link {

// Turns a carry into one line of space-separated fields and back, so that it can travel as a
// command-line argument or as a reply's text. Both directions must keep the same field order,
// since nothing in the text labels the fields.
std::string Carry::toText() const {
  char numbers[192];
  std::snprintf(numbers, sizeof numbers, "%.17g %.17g %.17g %d %d %d %d %d %.17g %.17g ", heaterC,
                sensorC, bodyC, inStand, tipPresent, load, static_cast<int>(fault.kind),
                fault.stuckCounts, fault.countsPerS, fault.fromCounts);
  return numbers + tip;
}

std::optional<Carry> Carry::fromText(const std::string& text) {
  std::istringstream in(text);
  Carry c;
  int stand, present, load, fault;
  // The range check comes before the cast below, so no number above amplifierDrift or below 0
  // becomes a fault kind.
  if (!(in >> c.heaterC >> c.sensorC >> c.bodyC >> stand >> present >> load >> fault >>
        c.fault.stuckCounts >> c.fault.countsPerS >> c.fault.fromCounts >> c.tip) ||
      fault < 0 || fault > static_cast<int>(scenario::Fault::Kind::amplifierDrift)) {
    return std::nullopt;
  }
  c.fault.kind = static_cast<scenario::Fault::Kind>(fault);
  c.inStand = stand != 0;
  c.tipPresent = present != 0;
  c.load = load != 0;
  return c;
}

}  // namespace tipctl::link
