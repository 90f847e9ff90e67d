// Loads a firmware ELF file: its loadable segments into flash, and its symbols for reports.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tipctl::emu {

struct ElfSymbol {
  std::string name;
  uint32_t address = 0;  // Thumb bit cleared
  uint32_t size = 0;
  bool function = false;
};

class ElfImage {
 public:
  struct Segment {
    uint32_t physicalAddress = 0;  // where the bytes are stored (flash for .text and .data)
    std::vector<uint8_t> bytes;
  };

  // Reads a little-endian 32-bit ARM executable; throws std::runtime_error on anything else.
  static ElfImage load(const std::string& path);

  const std::vector<Segment>& segments() const { return segments_; }
  uint32_t entry() const { return entry_; }
  // By demangled name: "mainLoopPass()", "(anonymous namespace)::currentMode", "uwTick".
  std::optional<ElfSymbol> symbol(const std::string& name) const;
  // The symbol whose range holds `address`, if any.
  const ElfSymbol* symbolAt(uint32_t address) const;
  // Copies `size` bytes stored at `address` (in flash, as loaded); false if they are not all
  // in one segment.
  bool read(uint32_t address, void* out, uint32_t size) const;
  // "name+0x12" or the bare hexadecimal address.
  std::string describe(uint32_t address) const;

 private:
  std::vector<Segment> segments_;
  uint32_t entry_ = 0;
  std::map<std::string, ElfSymbol> byName_;
  std::map<uint32_t, ElfSymbol> byAddress_;
};

}  // namespace tipctl::emu
