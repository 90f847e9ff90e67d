// Page file: unique temporary file + rename.
#include "settings_page_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace tipctl::adapter {

// The suffix follows the whole file name, keeping the temporary in the target's directory so the
// rename stays on one file system: in process 42, a.bin gives a.bin.tmp-42-0, then a.bin.tmp-42-1.
std::filesystem::path temporaryNameFor(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path t = path;
  t += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return t;
}

bool SettingsPageFile::load(world::FlashPage& page) const {
  return path_.empty() || page.loadFile(path_);
}

bool SettingsPageFile::saveIfChanged(const world::FlashPage& page) {
  const uint32_t operations = page.operationCount();
  if (path_.empty() || operations == savedOperations_) return true;
  const std::filesystem::path temporary = temporaryNameFor(path_);
  std::error_code ec;
  if (page.saveFile(temporary.string())) {
    std::filesystem::rename(temporary, path_, ec);
    // Recorded only after the rename succeeds, so a failed write or rename leaves the counts
    // different and the next call retries.
    if (!ec) savedOperations_ = operations;
  }
  // Also runs after success, when the temporary name is already gone; it overwrites ec, so the
  // outcome is judged by savedOperations_ instead.
  std::filesystem::remove(temporary, ec);
  if (savedOperations_ == operations) return true;
  if (!failureReported_) {
    std::fprintf(stderr, "tipctl: cannot save the settings page to %s\n", path_.c_str());
    failureReported_ = true;
  }
  return false;
}

}  // namespace tipctl::adapter
