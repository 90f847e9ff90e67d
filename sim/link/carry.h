// What a power cycle carries from one boot of a station to the next, besides its flash page.
#pragma once

#include <optional>
#include <string>

#include "scenario/station_control.h"

namespace tipctl::link {

struct Carry {
  double heaterC = 0, sensorC = 0, bodyC = 0;  // the tip's heat
  bool inStand = false;
  bool tipPresent = true;
  bool load = false;
  scenario::Fault fault;  // a fault outlives the power cycle, as broken hardware does
  std::string tip;        // simulated tip's name

  // One line of text for a command line, and back; nullopt if the text is malformed.
  std::string toText() const;
  static std::optional<Carry> fromText(const std::string& text);
};

}  // namespace tipctl::link
