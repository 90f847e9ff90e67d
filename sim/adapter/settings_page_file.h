// The settings pages of a station kept in a file between runs: read at power-up, written whole
// under a unique temporary name and renamed over the file after every change, so that a reader
// never sees half a page and two stations never share a temporary file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "world/flash_page.h"

namespace tipctl::adapter {

// A temporary name beside `path`, unique to this process and call.
std::filesystem::path temporaryNameFor(const std::filesystem::path& path);

class SettingsPageFile {
 public:
  // `path` empty: no file, nothing is read or written.
  explicit SettingsPageFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  // Reads the page; a missing file leaves it erased. False for a file that is not a page image.
  bool load(world::FlashPage& page) const;
  // The next save writes the page even if it has not changed (a fresh start over an old file).
  void forceNextSave() { savedOperations_ = ~0u; }
  // Writes the page if it changed since the last save. A failure is reported once on stderr and
  // retried at the next call; returns whether the file now holds the page.
  bool saveIfChanged(const world::FlashPage& page);
  // Whether a save has failed since the start (the file may miss a page the firmware wrote).
  bool failedOnce() const { return failureReported_; }

 private:
  std::string path_;
  uint32_t savedOperations_ = 0;
  bool failureReported_ = false;
};

}  // namespace tipctl::adapter
