// The station's pins a waveform dump can show, what drives each, and the --vcd-pins list that
// picks some of them.
#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>

#include "world/chip_side.h"

namespace tipctl::vcd {

// Where a pin's level comes from.
enum class Source : uint8_t {
  heaterGate,  // TIM4 channel 3 (or PB8 as a plain output): the world's heater drive
  spiClock,    // SPI1's SCK, from the bytes shifted out
  spiData,     // SPI1's MOSI
  chipOutput,  // a general-purpose output of the chip
  worldInput,  // an input the world drives (knob, button, stand switch)
};

struct StationPin {
  const char* name;  // as --vcd-pins names it
  world::Pin pin;
  Source source;
};

inline constexpr size_t kStationPinCount = 11;
using PinSet = std::bitset<kStationPinCount>;

// In the order a dump declares them.
const std::array<StationPin, kStationPinCount>& stationPins();

// "PB8", "PA5", ...
std::string pinName(world::Pin pin);
// The signal's name in a dump: "heater_PB8".
std::string signalName(const StationPin& pin);

// The pins a list names: comma-separated pin names (heater, oled_sck, ..., or PB8, PA5, ...),
// groups (spi: oled_sck and oled_mosi; oled: every display line; knob: knob_a, knob_b and
// button; all), each optionally with a leading '-' that takes it out of what the items before
// it chose ("all,-spi"). Empty: every pin. Nullopt, and why in `error`, for a name it does not
// know or a list that leaves no pin.
std::optional<PinSet> parsePinList(const std::string& list, std::string* error = nullptr);

// The names parsePinList takes, for help texts: "heater, oled_sck, ...; groups spi, oled, ...".
std::string pinListHelp();

}  // namespace tipctl::vcd
