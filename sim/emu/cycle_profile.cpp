// Cycle profile by function.
#include "cycle_profile.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace emu {

void CycleProfile::follow(Stm32f103& chip) {
  chip.machine().cpu().setBlockObserver([this](uint32_t address, uint32_t instructions, Cycles cycles) {
    Totals*& totals = byBlock_[address];
    if (!totals) {
      const ElfSymbol* f = image_.symbolAt(address);
      char unknown[24];
      std::snprintf(unknown, sizeof unknown, "0x%08x", address);
      totals = &byFunction_[f ? f->name : unknown];
    }
    totals->cycles += cycles;
    totals->instructions += instructions;
  });
}

bool CycleProfile::write(const std::string& path) const {
  std::vector<std::pair<std::string, Totals>> rows(byFunction_.begin(), byFunction_.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.cycles > b.second.cycles; });
  uint64_t all = 0;
  for (const auto& r : rows) all += r.second.cycles;
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "cycles,percent,instructions,function\n");
  for (const auto& [name, t] : rows) {
    std::fprintf(f, "%llu,%.2f,%llu,\"%s\"\n", static_cast<unsigned long long>(t.cycles),
                 all ? 100.0 * static_cast<double>(t.cycles) / static_cast<double>(all) : 0.0,
                 static_cast<unsigned long long>(t.instructions), name.c_str());
  }
  return std::fclose(f) == 0;
}

}  // namespace emu
