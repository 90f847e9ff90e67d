// --fail, as tipctl-sim and its station programs take it: chip operations of the virtual board
// that fail on every boot, to try the firmware's error paths.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "mcu/board_failure.h"

namespace tipctl::app {

inline void addFailOption(CLI::App& app, std::vector<std::string>& failures) {
  app.add_option("--fail", failures,
                 "make a chip operation of the virtual board fail on every boot, OPERATION or "
                 "OPERATION:INSTANCE (e.g. HAL_ADC_Start:ADC2), to try the firmware's error "
                 "paths; may be given more than once")
      ->check(CLI::Validator(
          [](const std::string& text) {
            return sim::BoardFailure::fromText(text)
                       ? std::string()
                       : "'" + text + "' is not OPERATION or OPERATION:INSTANCE (HAL_...)";
          },
          "OPERATION[:INSTANCE]"));
}

}  // namespace tipctl::app
