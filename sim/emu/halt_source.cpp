// Reading the halt's source location out of the emulated RAM and flash.
#include "halt_source.h"

namespace tipctl::emu {
namespace {

// Looks up the two symbols of an image, then at a halt follows the recorded pointer through the
// emulated memory and joins path and line into one text.
constexpr size_t kLongestPath = 200;

}  // namespace

HaltSourceSymbols haltSourceSymbols(const ElfImage& image) {
  HaltSourceSymbols s;
  const auto file = image.symbol("tipctl_halt_file");
  const auto line = image.symbol("tipctl_halt_line");
  if (file && line) {
    s.file = file->address;
    s.line = line->address;
  }
  return s;
}

std::string haltSource(const Cpu& cpu, const HaltSourceSymbols& symbols) {
  if (!symbols.file) return {};
  const uint32_t text = cpu.read32(symbols.file);
  const auto line = static_cast<int32_t>(cpu.read32(symbols.line));
  if (!text) return {};
  std::string file;
  // The cap ends the copy when no terminator follows; a longer path is cut to its first 200
  // characters.
  for (uint32_t a = text; file.size() < kLongestPath; ++a) {
    char c = 0;
    cpu.readMemory(a, &c, 1);
    if (!c) break;
    file += c;
  }
  return file + ":" + std::to_string(line);
}

}  // namespace tipctl::emu
