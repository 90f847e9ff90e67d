// Read-modify-write helpers for 32-bit peripheral registers, so that register code reads as the
// reference manual's steps ("set PER", "write PLLMUL") and never uses compound assignment on
// volatile storage.
#pragma once

#include <cstdint>

namespace stm32f103 {

inline void setBits(volatile uint32_t& reg, uint32_t bits) { reg = reg | bits; }

inline void clearBits(volatile uint32_t& reg, uint32_t bits) { reg = reg & ~bits; }

inline bool bitsSet(uint32_t reg, uint32_t bits) { return (reg & bits) == bits; }

// Writes value into the field at [pos + width - 1 : pos] described by mask; other bits stay.
inline void writeField(volatile uint32_t& reg, uint32_t mask, uint32_t pos, uint32_t value) {
  reg = (reg & ~mask) | ((value << pos) & mask);
}

inline uint32_t readField(uint32_t reg, uint32_t mask, uint32_t pos) { return (reg & mask) >> pos; }

}  // namespace stm32f103
