// Temporary file + rename.
#include "atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "png_file.h"

namespace tipctl::app {

AtomicFile::AtomicFile(std::filesystem::path path)
    : path_(std::move(path)), temporary_(temporaryNameFor(path_)) {
  // The x mode refuses a name that already exists instead of truncating that file.
  file_ = std::fopen(temporary_.c_str(), "wx");
  if (!file_) error_ = "cannot write " + path_.string() + ": " + std::strerror(errno);
}

AtomicFile::~AtomicFile() {
  if (file_) std::fclose(file_);
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

bool AtomicFile::commit() {
  if (!file_) return false;
  // fflush hands the stdio buffer to the kernel and fsync pushes it to disk; both come before the
  // rename, so the target's name is not given to data still in memory.
  bool written = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  int err = errno;
  // fclose stands first in the condition so that it runs even after a failed flush. Clearing file_
  // next keeps the destructor from closing it twice and makes a second commit() return false.
  written = std::fclose(file_) == 0 && written;
  file_ = nullptr;
  if (!written) {
    error_ = "cannot write " + path_.string() + ": " + std::strerror(err);
    return false;
  }
  std::error_code ec;
  // On failure committed_ stays false, which leaves the temporary to the destructor.
  std::filesystem::rename(temporary_, path_, ec);
  if (ec) {
    error_ = "cannot write " + path_.string() + ": " + ec.message();
    return false;
  }
  committed_ = true;
  return true;
}

bool writePngAtomically(const image::MonoImage& picture, const std::filesystem::path& path,
                        std::string& error) {
  std::filesystem::path temporary = temporaryNameFor(path);
  if (!image::writePng(picture, temporary.string(), image::PngStyle::panel(4), &error)) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    error = "cannot write " + path.string() + ": " + error;
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    error = "cannot write " + path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace tipctl::app
