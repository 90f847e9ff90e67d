// What a scenario or a person can do to a station and read back from it: the one interface that
// both the virtual board and the emulated chip implement, so that a scenario means the same
// thing to both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/mono_image.h"

namespace tipctl::scenario {

// Simulated time in nanoseconds since the first power-up; it keeps running across power cycles.
using Nanoseconds = int64_t;

constexpr Nanoseconds kMillisecond = 1'000'000;
constexpr Nanoseconds kSecond = 1'000 * kMillisecond;

// The iron controller's modes, numbered as the firmware numbers them.
enum class IronMode : uint8_t { standby = 0, boost = 1, sleep = 2, set = 3 };

// Name used in scenarios, traces and the status pane: "standby", "boost", "sleep", "set".
const char* modeName(IronMode mode);

// A failure of the tip's sensing or heating that a scenario injects; it lasts until cleared, across
// tip changes and power cycles.
struct Fault {
  // Numbered as the world's own fault kinds.
  enum class Kind : uint8_t { none, thermocoupleShort, amplifierStuck, heaterOpen, amplifierDrift };
  Kind kind = Kind::none;
  int stuckCounts = 0;     // amplifierStuck: the ADC counts the amplifier's output stays at
  double countsPerS = 0;   // amplifierDrift: how fast its output moves (negative: down)
  double fromCounts = -1;  // amplifierDrift: where it starts; negative: where it is
};

// One look at the station: what a thermometer, the firmware and the world show at timeNs.
struct StationStatus {
  Nanoseconds timeNs = 0;
  double trueTipC = 0;  // tip body temperature, what an external tip thermometer reads
  int readingC = 0;     // the firmware's compensated tip temperature
  int setC = 0;         // the firmware's active target (0 while the heater is off)
  double duty = 0;      // heater drive, 0..1 of the PWM period (0 while the PWM is stopped)
  IronMode mode = IronMode::standby;
  int screen = -1;       // index of the firmware's current screen (-1: not known)
  bool buzzer = false;   // buzzer pin high
  bool inStand = false;  // iron resting in the stand (wake input low)
  bool tipPresent = true;
  bool load = false;  // a joint is being touched (extra heat sink on the tip body)
  std::string tip;    // name of the simulated tip
  // Why the firmware stopped for good ("halted at main.cpp:90", "fault in HAL_Delay: ..."); ""
  // while it runs.
  std::string stopped;
};

// A station under control. Every action starts at the current simulated time; the motion it
// stands for (knob edges, button hold) is scheduled by the station and plays out while time is
// advanced afterwards, so a click needs a few hundred milliseconds of advance to be seen.
class StationControl {
 public:
  virtual ~StationControl() = default;

  // Runs the station until simulated time reaches timeNs (no-op if it already has).
  virtual void advanceTo(Nanoseconds timeNs) = 0;
  virtual Nanoseconds now() const = 0;

  // Knob: signed detents (+ clockwise), optionally while the button is held; clicks.
  virtual void turn(int detents) = 0;
  virtual void pressTurn(int detents) = 0;
  virtual void click() = 0;
  virtual void longClick() = 0;

  virtual void setInStand(bool inStand) = 0;
  virtual void setLoad(bool touching) = 0;
  virtual void setTipPresent(bool present) = 0;
  // Swaps the simulated tip for the named one; false if the name is unknown.
  virtual bool selectTip(const std::string& name) = 0;
  virtual std::vector<std::string> tipNames() const = 0;

  // Power off and on again: a fresh boot of the firmware over the same settings flash, with
  // the world (tip heat, stand, load) carried over and simulated time continuing.
  virtual void powerCycle() = 0;

  // Ends the run: the station saves what it keeps (its settings page). Returns what could not be
  // saved during the run or now, empty when everything was.
  virtual std::string finish() { return {}; }

  // Injects (or with Kind::none clears) a fault; false if this station cannot.
  virtual bool setFault(const Fault& fault) {
    (void)fault;
    return false;
  }

  virtual StationStatus status() = 0;
  // Advances to first, first + interval, ... (count times) and takes status() at each: one
  // exchange for a station behind a link instead of one per look.
  virtual std::vector<StationStatus> sampleEvery(Nanoseconds first, Nanoseconds interval,
                                                 int count) {
    std::vector<StationStatus> looks;
    for (int i = 0; i < count; ++i) {
      advanceTo(first + i * interval);
      looks.push_back(status());
    }
    return looks;
  }
  // The picture a person sees on the panel now (128 x 64).
  virtual image::MonoImage panel() = 0;
};

}  // namespace tipctl::scenario
