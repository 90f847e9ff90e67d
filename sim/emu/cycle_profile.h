// Cycles by function: the core's cycles charged per block (the counting the figures use),
// summed by the function that holds the block, written as a table sorted by cycles. Exception
// entry and return, flash stalls and skipped idle time belong to no function and are left out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "elf_image.h"
#include "stm32f103.h"

namespace emu {

class CycleProfile {
 public:
  explicit CycleProfile(const ElfImage& image) : image_(image) {}
  // Counts this chip's core (call again for the new chip after a power cycle).
  void follow(Stm32f103& chip);
  // CSV: cycles, share of the counted cycles in percent, instructions, function.
  bool write(const std::string& path) const;

  struct Totals {
    uint64_t cycles = 0;
    uint64_t instructions = 0;
  };
  const std::map<std::string, Totals>& byFunction() const { return byFunction_; }

 private:
  const ElfImage& image_;
  std::map<std::string, Totals> byFunction_;
  std::unordered_map<uint32_t, Totals*> byBlock_;
};

}  // namespace emu
