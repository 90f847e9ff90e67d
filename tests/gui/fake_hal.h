// A recording stand-in for the chip operations the display driver uses (control pins, SPI,
// delays), with an SSD1306 panel on the bus, the error handler and a malloc failure switch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/ssd1306_panel.h"

namespace tipctl::gui_test {

struct SpiByte {
  uint8_t value;
  bool dcHigh;
  bool csHigh;
};

struct Bus {
  // Every operation in order, as tokens: "CS0"/"CS1", "DC0"/"DC1", "RST0"/"RST1",
  // "TX1" (a transmit of that many bytes), "D100" (a delay of 100 ms).
  std::vector<std::string> log;
  std::vector<SpiByte> bytes;
  std::vector<uint32_t> timeouts;  // of every transmit
  bool cs = true;
  bool dc = true;
  world::Ssd1306Panel panel;

  void clear() {
    log.clear();
    bytes.clear();
    timeouts.clear();
  }
  // The command bytes sent (DC low, selected).
  std::vector<uint8_t> commands() const;
  // The display data bytes sent (DC high, selected).
  std::vector<uint8_t> data() const;
};

Bus& bus();

// The next `count` allocations succeed, every later one fails, until allowAllocations().
void failAllocationsAfter(int count);
void allowAllocations();
// Allocations made through malloc or calloc by the code under test so far.
int allocationCount();

}  // namespace tipctl::gui_test
