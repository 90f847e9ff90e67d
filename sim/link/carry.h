// What a power cycle carries from one boot of a station to the next, besides its flash page.
#pragma once

#include <optional>
#include <string>

#include "scenario/station_control.h"

namespace tipctl::link {

struct Carry {
  double heater_c = 0, sensor_c = 0, body_c = 0;  // the tip's heat
  bool in_stand = false;
  bool tip_present = true;
  bool load = false;
  scenario::Fault fault;  // a fault outlives the power cycle, as broken hardware does
  std::string tip;        // simulated tip's name

  // One line of text for a command line, and back; nullopt if the text is malformed.
  std::string toText() const;
  static std::optional<Carry> fromText(const std::string& text);
};

}  // namespace tipctl::link
