// Chip-library configuration of the station: oscillator values and tick priority.
#pragma once

#include <cstdint>

constexpr uint32_t HSI_VALUE = 8000000u;  // internal RC oscillator, Hz
constexpr uint32_t LSI_VALUE = 40000u;    // internal low-speed RC oscillator, Hz
constexpr uint32_t TICK_INT_PRIORITY = 0u;
