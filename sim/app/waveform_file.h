// The waveform dump a run was asked for (--vcd FILE): a temporary file beside FILE, which the
// station writes by its name (from a process of its own, or several, one per boot), and which
// takes FILE's place once the station has finished; a run that fails or is interrupted leaves
// nothing behind.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "atomic_file.h"
#include "station_app.h"

namespace tipctl::app {

class WaveformFile {
 public:
  // Nothing to do when the options ask for no dump.
  explicit WaveformFile(const SimOptions& options);

  bool ok() const { return !file_ || file_->ok(); }
  const std::string& error() const { return file_->error(); }
  // The options the station starts with: its dump goes to the temporary file.
  SimOptions forStation(const SimOptions& options) const;
  // Puts the dump in place (the station must have finished with it); false and why on failure.
  bool commit(std::string& error);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::unique_ptr<AtomicFile> file_;
};

}  // namespace tipctl::app
