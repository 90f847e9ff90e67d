// What gdb's packet handler needs of the core it debugs: the registers of the target description,
// memory, the reach of data watchpoints and a reset. The emulated chip implements it
// (gdb_core_target.h); tests and the fuzz target implement it over plain arrays.
#pragma once

#include <cstdint>

namespace tipctl::emu {

// The registers gdb knows, in the order of the target description: r0..r12, sp, lr, pc, xpsr.
constexpr int kGdbSp = 13;
constexpr int kGdbLr = 14;
constexpr int kGdbPc = 15;
constexpr int kGdbXpsr = 16;
constexpr int kGdbRegisterCount = 17;

class GdbTarget {
 public:
  virtual ~GdbTarget() = default;
  // Register `number`, 0 <= number < kGdbRegisterCount (the handler never asks for others).
  virtual uint32_t readRegister(int number) = 0;
  virtual void writeRegister(int number, uint32_t value) = 0;
  // All of [address, address + size) or nothing: false, with nothing written, if any byte of it
  // cannot be read or written. The handler passes only ranges that do not wrap past 2^32.
  virtual bool readMemory(uint32_t address, uint8_t* out, uint32_t size) = 0;
  virtual bool writeMemory(uint32_t address, const uint8_t* data, uint32_t size) = 0;
  // Whether a data watchpoint may cover the whole range (a non-wrapping one of at least a byte).
  virtual bool watchable(uint32_t address, uint32_t size) const = 0;
  // "monitor reset": a power cycle, the core halted at the reset vector.
  virtual void reset() = 0;
};

}  // namespace tipctl::emu
