// A trace of the core's register accesses for debugging the chip backend: one CSV row per
// access with the virtual time (of the block that made it), the PC of the accessing instruction,
// the peripheral and register as the reference manual names them, the direction, size, value and
// the PC's function (last: its name may hold commas); optionally only some peripherals.
#pragma once

#include <cstdio>
#include <set>
#include <string>

#include "elf_image.h"
#include "stm32f103.h"

namespace tipctl::emu {

class MmioTrace {
 public:
  // Writes to `path` (throws std::runtime_error if it cannot); `peripherals` empty: all of them.
  MmioTrace(const std::string& path, std::set<std::string> peripherals);
  ~MmioTrace();
  MmioTrace(const MmioTrace&) = delete;
  MmioTrace& operator=(const MmioTrace&) = delete;

  // Traces this chip's core (call again for the new chip after a power cycle).
  void follow(Stm32f103& chip, const ElfImage& image);

 private:
  void record(Stm32f103& chip, const ElfImage& image, uint32_t address, unsigned size,
              uint32_t value, bool write);

  std::FILE* file_ = nullptr;
  std::set<std::string> peripherals_;
};

}  // namespace tipctl::emu
