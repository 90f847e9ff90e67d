// The pin table and the --vcd-pins list.
#include "vcd/station_pins.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace tipctl::vcd {
namespace {

namespace pins = world::pins;
// Holds the table of pins a dump can show and turns a comma-separated list into a set of them. A
// pin's position in the table is its bit in the PinSet, and the probe walks the same order when it
// numbers signals. parsePinList() splits the list and asks pinsNamed() for each item, which tries
// "all", then the table, then the groups. The help text comes from the same table and groups, so
// it follows changes to them.
constexpr world::Pin kSpiSck{world::Port::A, 5};
constexpr world::Pin kSpiMosi{world::Port::A, 7};

// More entries than kStationPinCount do not compile; fewer would leave null names, which the
// lookups below read as strings.
constexpr std::array<StationPin, kStationPinCount> kPins{{
    {"heater", pins::kHeater, Source::heaterGate},
    {"oled_sck", kSpiSck, Source::spiClock},
    {"oled_mosi", kSpiMosi, Source::spiData},
    {"oled_cs", pins::kOledCs, Source::chipOutput},
    {"oled_dc", pins::kOledDc, Source::chipOutput},
    {"oled_rst", pins::kOledRst, Source::chipOutput},
    {"knob_a", pins::kKnobA, Source::worldInput},
    {"knob_b", pins::kKnobB, Source::worldInput},
    {"button", pins::kButton, Source::worldInput},
    {"stand", pins::kWake, Source::worldInput},
    {"buzzer", pins::kBuzzer, Source::chipOutput},
}};

struct Group {
  const char* name;
  std::vector<const char*> members;
};

const std::vector<Group>& groups() {
  static const std::vector<Group> kGroups{
      {"spi", {"oled_sck", "oled_mosi"}},
      {"oled", {"oled_sck", "oled_mosi", "oled_cs", "oled_dc", "oled_rst"}},
      {"knob", {"knob_a", "knob_b", "button"}},
  };
  return kGroups;
}

std::string lower(std::string text) {
  // tolower() is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The pins one item of the list names (a pin's name, its port and number, a group or all).
std::optional<PinSet> pinsNamed(const std::string& item) {
  const std::string name = lower(item);
  PinSet set;
  if (name == "all") return set.set();
  for (size_t i = 0; i < kPins.size(); ++i) {
    // Both sides are lowered for the port form, so "PB8" and "pb8" match; table names must be
    // written in lower case to be found.
    if (name == kPins[i].name || name == lower(pinName(kPins[i].pin))) return set.set(i);
  }
  for (const Group& g : groups()) {
    if (name != g.name) continue;
    // The result is dereferenced unchecked, so a group's members must be names this function
    // knows.
    for (const char* member : g.members) set |= *pinsNamed(member);
    return set;
  }
  return std::nullopt;
}

}  // namespace

const std::array<StationPin, kStationPinCount>& stationPins() { return kPins; }

std::string pinName(world::Pin pin) {
  return std::string("P") + (pin.port == world::Port::A ? 'A' : 'B') + std::to_string(pin.index);
}

std::string signalName(const StationPin& pin) {
  return std::string(pin.name) + "_" + pinName(pin.pin);
}

std::optional<PinSet> parsePinList(const std::string& list, std::string* error) {
  auto refuse = [&](const std::string& why) -> std::optional<PinSet> {
    if (error) *error = why;
    return std::nullopt;
  };
  // An empty list selects every pin, unlike a list whose items cancel out, which is refused below.
  if (list.empty()) return PinSet().set();
  PinSet chosen;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    const bool remove = !item.empty() && item.front() == '-';
    const std::string name = remove ? item.substr(1) : item;
    const std::optional<PinSet> named = pinsNamed(name);
    if (!named) return refuse("no pin or group '" + name + "' (" + pinListHelp() + ")");
    // Items act from left to right on a set that starts empty. "knob,-button" leaves two pins,
    // while "-button,knob" leaves three because the group puts the button back.
    chosen = remove ? (chosen & ~*named) : (chosen | *named);
  }
  // getline() yields no item after a final comma, so "heater," needs this test. An empty item
  // elsewhere, as in "heater,,stand", already fails the name lookup.
  if (list.back() == ',') return refuse("an empty name at the end of '" + list + "'");
  if (chosen.none()) return refuse("'" + list + "' leaves no pin");
  return chosen;
}

std::string pinListHelp() {
  std::string text;
  for (const StationPin& p : kPins) text += (text.empty() ? "" : ", ") + std::string(p.name);
  text += "; or PB8, PA5, ...; groups";
  for (const Group& g : groups()) text += std::string(" ") + g.name + ",";
  return text + " all; -NAME takes one out";
}

}  // namespace tipctl::vcd
