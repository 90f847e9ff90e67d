// A parsed scenario: timed steps (actions on the station and checks of what it shows).
#pragma once

#include <string>
#include <vector>

#include "image/mono_image.h"
#include "station_control.h"

namespace tipctl::scenario {

enum class Action {
  turn,       // detents
  pressTurn,  // detents, button held
  click,
  longClick,
  standLift,
  standRest,
  loadOn,
  loadOff,
  tipRemove,
  tipInsert,
  tipSelect,  // name
  fault,      // fault
  powerCycle,
  screenshot,  // name: a .png file in the output directory
  expect,      // check
  end,         // only marks the end of the run
};

// What an expect step looks at.
enum class Quantity {
  mode,     // the iron mode
  reading,  // the firmware's tip temperature, C
  tipTemp,  // the true tip temperature, C
  setTemp,  // the active target, C
  duty,     // heater drive, percent
  buzzer,   // sounding or not
  panel,    // the panel picture against a stored one
  screen,   // the firmware's current screen
};

struct Check {
  Quantity what = Quantity::mode;
  IronMode mode = IronMode::standby;
  double low = 0, high = 0;  // inclusive range for the numeric quantities
  bool on = false;           // buzzer
  int screen = -1;           // screen: its index
  std::string file;          // panel: the stored picture's path as written
  std::string path;          // panel: the same, resolved against the scenario's folder
  image::MonoImage picture;  // panel: the stored picture, loaded while parsing
  Nanoseconds within = 0;    // 0: must hold at the step's time; else at some time up to it
};

struct Step {
  int line = 0;
  Nanoseconds at = 0;
  Action action = Action::end;
  int detents = 0;
  std::string name;
  Check check;
  Fault fault;
  // The action as written, for traces and messages. A slow turn ("turn +30 over 3s") is one
  // step per detent; only the first carries the text.
  std::string text;
};

struct Scenario {
  std::string file;         // as named to the parser, for messages
  std::vector<Step> steps;  // in time order
  Nanoseconds end() const { return steps.empty() ? 0 : steps.back().at; }
};

}  // namespace tipctl::scenario
