// Files that appear whole or not at all: written under a temporary name beside the target and
// renamed over it once complete.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "adapter/settings_page_file.h"
#include "mono_image.h"

namespace tipctl::app {

class AtomicFile {
 public:
  // Opens a temporary file beside path; ok() says whether that worked (error() says why).
  explicit AtomicFile(std::filesystem::path path);
  ~AtomicFile();  // discards the file unless commit() succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }
  std::FILE* stream() { return file_; }
  const std::filesystem::path& temporaryPath() const { return temporary_; }

  // Flushes, closes and renames the file into place; false (and error()) on any failure.
  bool commit();

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
  std::string error_;
};

using adapter::temporaryNameFor;

// Writes picture as a PNG at path atomically; false and why on failure.
bool writePngAtomically(const image::MonoImage& picture, const std::filesystem::path& path,
                        std::string& error);

}  // namespace tipctl::app
