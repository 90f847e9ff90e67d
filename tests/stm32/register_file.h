// The chip's peripheral, system-control and flash address ranges mapped onto arrays in RAM, so
// that the register backend runs on the PC and a test can read what it wrote.
//
// Registers here are plain memory: nothing sets a ready flag or clears a pending bit by itself.
// A test presets what the hardware would show (a ready flag, a pending line) before the call
// it checks.
#pragma once

#include <cstdint>

namespace register_file {

// The RAM cell behind a chip address; aborts for addresses outside the mapped ranges.
volatile uint32_t& word(uint32_t address);
volatile uint16_t& flashHalfWord(uint32_t address);

}  // namespace register_file
