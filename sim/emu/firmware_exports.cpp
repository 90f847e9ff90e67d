// Reader of the station-export table: four words per entry {name, value, entry, size}.
#include "firmware_exports.h"

#include <array>
#include <stdexcept>

namespace tipctl::emu {
namespace {

// The symbol names an array of pointers, each leading to a four-word entry elsewhere in the image.
constexpr char kTableSymbol[] = "tipctl_station_exports";
constexpr uint32_t kEntryWords = 4;
// Counts the terminating zero, so the longest accepted name has 63 characters. The limit also ends
// the search when a pointer leads to something that is not text.
constexpr uint32_t kMaxNameBytes = 64;

uint32_t word(const ElfImage& image, uint32_t address) {
  uint32_t v = 0;
  if (!image.read(address, &v, sizeof v))
    throw std::runtime_error("station-export table points outside the image's flash");
  return v;
}

std::string text(const ElfImage& image, uint32_t address) {
  std::string s;
  for (char c = 0; s.size() < kMaxNameBytes; s += c) {
    if (!image.read(address + static_cast<uint32_t>(s.size()), &c, 1) || c == 0) return s;
  }
  throw std::runtime_error("station-export name without an end");
}

}  // namespace

FirmwareExports FirmwareExports::read(const ElfImage& image) {
  FirmwareExports exports;
  const auto table = image.symbol(kTableSymbol);
  if (!table) return exports;
  // The symbol's size gives the number of entries: 12 bytes hold three pointers.
  for (uint32_t i = 0; i < table->size / 4; ++i) {
    const uint32_t at = word(image, table->address + 4 * i);
    std::array<uint32_t, kEntryWords> w{};
    for (uint32_t k = 0; k < kEntryWords; ++k) w[k] = word(image, at + 4 * k);
    // Bit 0 of a function address only marks Thumb code, so it is cleared to leave the real
    // address; a value's 0 stays 0. If a name occurs twice, the later entry wins.
    exports.entries_[text(image, w[0])] = Entry{w[1], w[2] & ~1u, w[3]};
  }
  return exports;
}

std::optional<FirmwareExports::Entry> FirmwareExports::find(const std::string& name) const {
  const auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

FirmwareExports::Entry FirmwareExports::requireValue(const std::string& name,
                                                     const std::string& imageName) const {
  const auto e = find(name);
  // Entry points have a value address of 0 and are refused, as are sizes that are not a single
  // byte, halfword or word.
  if (e && e->valueAddress != 0 && (e->size == 1 || e->size == 2 || e->size == 4)) return *e;
  // An image with no exports at all gets its own message, since a missing name would mislead
  // there.
  if (entries_.empty()) {
    throw std::runtime_error(imageName +
                             " is not a tipctl image: it has no station-export table (" +
                             kTableSymbol + "), which every tipctl image exports");
  }
  throw std::runtime_error(imageName + " does not export the value '" + name +
                           "' the emulated station reads (exports " + names() +
                           "): the image and the emulator were built from different sources");
}

std::string FirmwareExports::names() const {
  std::string out;
  // The map is ordered, so the names come out sorted and not in table order.
  for (const auto& [name, entry] : entries_) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace tipctl::emu
