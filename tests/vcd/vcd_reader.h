// A reader of value-change dumps (IEEE 1364 VCD) for the tests: one-bit signals, their changes in
// time order, and the checks a viewer relies on (declared identifiers, time stamps that never go
// back, values 0, 1, x, z, a closed header).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tipctl::vcd::testing {

struct Level {
  uint64_t timeNs;
  char value;  // '0', '1', 'x', 'z'
  friend bool operator==(const Level&, const Level&) = default;
};
// "{2000 ns: 1}" in a test's failure message.
void PrintTo(const Level& level, std::ostream* out);

struct Signal {
  std::string name;
  std::vector<Level> levels;  // the first one at the dump's start

  // The value at timeNs (the last change at or before it).
  char at(uint64_t timeNs) const;
  // Times of the changes to `value` within [fromNs, toNs).
  std::vector<uint64_t> changesTo(char value, uint64_t fromNs = 0,
                                  uint64_t toNs = UINT64_MAX) const;
};

struct Dump {
  std::string version;
  uint64_t timescaleNs = 0;
  uint64_t endNs = 0;  // the last time stamp
  std::vector<Signal> signals;

  // The signal of that name; throws std::runtime_error if there is none.
  const Signal& signal(const std::string& name) const;
  bool has(const std::string& name) const;
};

// The whole file at path ("" if it cannot be read).
std::string readText(const std::filesystem::path& path);
// Reads the dump at path; throws std::runtime_error saying where it is malformed.
Dump readDump(const std::filesystem::path& path);
Dump parseDump(const std::string& text);

// A byte on an SPI bus as a logic analyzer decodes it from the clock and data lines.
struct SpiByte {
  uint8_t value;
  uint64_t timeNs;  // its first bit's capturing clock edge
};
// The bytes on sck and mosi in the given SPI mode: a bit at every capturing edge (the first edge
// of a bit for phase 0, the second for phase 1), eight to a byte.
std::vector<SpiByte> decodeSpi(const Signal& sck, const Signal& mosi, bool cpol = false,
                               bool cpha = false, bool lsbFirst = false);

}  // namespace tipctl::vcd::testing
