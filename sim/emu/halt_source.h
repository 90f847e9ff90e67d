// Where the firmware said it stopped: its halt routine keeps the source file (a const char*)
// and line of the call in two variables, tipctl_halt_file and tipctl_halt_line.
#pragma once

#include <cstdint>
#include <string>

#include "elf_image.h"
#include "emu/emu_cpu.h"

namespace tipctl::emu {

struct HaltSourceSymbols {
  uint32_t file = 0;  // address of the pointer; 0: the image has none
  uint32_t line = 0;
};

HaltSourceSymbols haltSourceSymbols(const ElfImage& image);
// "file:line" as the image recorded it; empty when nothing was recorded.
std::string haltSource(const Cpu& cpu, const HaltSourceSymbols& symbols);

}  // namespace tipctl::emu
