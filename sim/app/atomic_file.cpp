// Temporary file + rename.
#include "atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/png_file.h"

namespace tipctl::app {

// Writes an output under a temporary name and renames it to its final path only when it is
// complete. AtomicFile opens the stream when it is built, commit flushes, syncs, closes and
// renames, and the destructor removes whatever was not committed. writePngAtomically takes the
// same path for a picture written by file name.
AtomicFile::AtomicFile(std::filesystem::path path)
    : path_(std::move(path)), temporary_(temporaryNameFor(path_)) {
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

// Works once: the stream is closed and file_ cleared on the way, so a second call returns false.
// The sync comes before the rename, so the final name is not given to data still waiting to reach
// the disk.
bool AtomicFile::commit() {
  if (!file_) return false;
  const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  // errno is saved here because fclose may overwrite it; EIO serves for failures that left no
  // errno of the flush.
  const int err = flushed ? EIO : errno;
  // A write that failed earlier (a full disk) leaves the stream's error flag behind, whatever
  // the last flush did.
  bool written = flushed && std::ferror(file_) == 0;
  // fclose stands first in the condition so that the stream is closed even when the write has
  // already failed.
  written = std::fclose(file_) == 0 && written;
  file_ = nullptr;
  if (!written) {
    error_ = "cannot write " + path_.string() + ": " + std::strerror(err);
    return false;
  }
  std::error_code ec;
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
