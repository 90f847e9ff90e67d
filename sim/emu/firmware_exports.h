// The firmware's station exports as an image holds them: the table the firmware keeps on purpose
// (Inc/station_exports.h), read from the image's flash bytes, so the emulator finds the values it
// reads by their exported names and never by the firmware's internal (mangled) ones.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "elf_image.h"

namespace tipctl::emu {

class FirmwareExports {
 public:
  struct Entry {
    uint32_t valueAddress = 0;  // 0 for an entry point
    uint32_t entryAddress = 0;  // Thumb bit cleared; 0 for a value
    uint32_t size = 0;
  };

  // The table of `image`; an image without one (a test program) has no exports. A table that is
  // there but unreadable throws std::runtime_error.
  static FirmwareExports read(const ElfImage& image);

  std::optional<Entry> find(const std::string& name) const;
  // The value called `name` of 1, 2 or 4 bytes; otherwise throws std::runtime_error naming the
  // image (`imageName`) and what it does export.
  Entry requireValue(const std::string& name, const std::string& imageName) const;
  // The exported names, comma-separated.
  std::string names() const;

 private:
  std::map<std::string, Entry> entries_;
};

}  // namespace tipctl::emu
