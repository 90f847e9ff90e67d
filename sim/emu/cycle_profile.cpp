// Cycle profile by function.
#include "cycle_profile.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tipctl::emu {
namespace {

// Adds up cycles and instructions per function, for the whole run and for the main-loop passes
// that converted a measurement. follow installs two observers: one books blocks as they are
// reported, the other marks where a pass starts and ends. A pass gathers in pass_ and is moved to
// measurement_ only at its end, when its flags are known. The observers keep a pointer to this
// profile, so it must outlive their use.
constexpr unsigned kMeasurementPass = 1u;  // LOOP_PASS_MEASUREMENT of the image

void add(CycleProfile::Table& table, const std::string& function, uint64_t instructions,
         uint64_t cycles) {
  CycleProfile::Totals& t = table[function];
  t.cycles += cycles;
  t.instructions += instructions;
}

void writeTable(std::FILE* f, const char* scope, const CycleProfile::Table& table) {
  std::vector<std::pair<std::string, CycleProfile::Totals>> rows(table.begin(), table.end());
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.second.cycles > b.second.cycles; });
  uint64_t all = 0;
  for (const auto& r : rows) all += r.second.cycles;
  for (const auto& [name, t] : rows) {
    // The share is of this table's own total: 300 of 1200 cycles prints 25.00. Quotes keep commas
    // in a function name from splitting the field.
    std::fprintf(f, "%s,%llu,%.2f,%llu,\"%s\"\n", scope, static_cast<unsigned long long>(t.cycles),
                 all ? 100.0 * static_cast<double>(t.cycles) / static_cast<double>(all) : 0.0,
                 static_cast<unsigned long long>(t.instructions), name.c_str());
  }
}

}  // namespace

// Looks a block up by its start address once and remembers the name. Without a symbol the address
// itself becomes the name, giving that block its own row.
const std::string& CycleProfile::functionOf(uint32_t block) {
  auto it = names_.find(block);
  if (it != names_.end()) return it->second;
  const ElfSymbol* f = image_.symbolAt(block);
  char unknown[24];
  std::snprintf(unknown, sizeof unknown, "0x%08x", block);
  return names_.emplace(block, f ? f->name : unknown).first->second;
}

void CycleProfile::follow(Stm32f103& chip) {
  Machine& m = chip.machine();
  inPass_ = false;
  pass_.clear();
  m.cpu().setBlockObserver([this, &m](uint32_t address, uint32_t instructions, Cycles cycles) {
    const std::string& function = functionOf(address);
    add(byFunction_, function, instructions, cycles);
    // Cycles of exception handlers that interrupt a pass count for the run but not for the pass.
    if (inPass_ && m.activeException() == 0) add(pass_, function, instructions, cycles);
  });
  m.passObserver = [this](bool start, unsigned flags) {
    if (!start && inPass_ && (flags & kMeasurementPass)) {
      for (const auto& [function, t] : pass_) add(measurement_, function, t.instructions, t.cycles);
    }
    pass_.clear();
    inPass_ = start;
  };
}

bool CycleProfile::write(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "scope,cycles,percent,instructions,function\n");
  writeTable(f, "run", byFunction_);
  writeTable(f, "measurement", measurement_);
  // fclose writes out buffered data, so a write error may show only here.
  return std::fclose(f) == 0;
}

}  // namespace tipctl::emu
