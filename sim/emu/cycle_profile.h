// Cycles by function: the core's cycles charged per block (the counting the figures use),
// summed by the function that holds the block, for the whole run and for the main loop's
// measurement branch alone (passes that measured, interrupts excluded), written as tables sorted
// by cycles. Exception entry and return, flash stalls and skipped idle time belong to no
// function and are left out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "elf_image.h"
#include "stm32f103.h"

namespace tipctl::emu {

class CycleProfile {
 public:
  explicit CycleProfile(const ElfImage& image) : image_(image) {}
  // Counts this chip's core (call again for the new chip after a power cycle).
  void follow(Stm32f103& chip);
  // CSV: scope ("run" or "measurement"), cycles, share of the scope's cycles in percent,
  // instructions, function.
  bool write(const std::string& path) const;

  struct Totals {
    uint64_t cycles = 0;
    uint64_t instructions = 0;
  };
  using Table = std::map<std::string, Totals>;
  const Table& byFunction() const { return byFunction_; }
  const Table& measurementBranch() const { return measurement_; }

 private:
  const std::string& functionOf(uint32_t block);

  const ElfImage& image_;
  Table byFunction_;
  Table measurement_;
  Table pass_;  // the current main-loop pass, until its flags tell what it was
  bool inPass_ = false;
  std::unordered_map<uint32_t, std::string> names_;
};

}  // namespace tipctl::emu
