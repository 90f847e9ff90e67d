// Carry as text: "HEATER SENSOR BODY IN_STAND TIP_PRESENT LOAD FAULT STUCK_COUNTS TIP".
#include "carry.h"

#include <cstdio>
#include <sstream>

namespace tipctl::link {

std::string Carry::toText() const {
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, "%.17g %.17g %.17g %d %d %d %d %d ", heater_c, sensor_c,
                body_c, in_stand, tip_present, load, static_cast<int>(fault.kind),
                fault.stuck_counts);
  return numbers + tip;
}

std::optional<Carry> Carry::fromText(const std::string& text) {
  std::istringstream in(text);
  Carry c;
  int stand, present, load, fault;
  if (!(in >> c.heater_c >> c.sensor_c >> c.body_c >> stand >> present >> load >> fault >>
        c.fault.stuck_counts >> c.tip) ||
      fault < 0 || fault > static_cast<int>(scenario::Fault::Kind::heaterOpen)) {
    return std::nullopt;
  }
  c.fault.kind = static_cast<scenario::Fault::Kind>(fault);
  c.in_stand = stand != 0;
  c.tip_present = present != 0;
  c.load = load != 0;
  return c;
}

}  // namespace tipctl::link
