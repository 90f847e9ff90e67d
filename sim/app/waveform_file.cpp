// The temporary dump and its commit.
#include "waveform_file.h"

namespace tipctl::app {

WaveformFile::WaveformFile(const SimOptions& options) : path_(options.vcd) {
  if (!path_.empty()) file_ = std::make_unique<AtomicFile>(path_);
}

SimOptions WaveformFile::forStation(const SimOptions& options) const {
  SimOptions o = options;
  if (file_) o.vcd = file_->temporaryPath();
  return o;
}

bool WaveformFile::commit(std::string& error) {
  if (!file_) return true;
  // A station that could not write the dump whole removes it, so that it is not put in place.
  std::error_code ec;
  if (!std::filesystem::exists(file_->temporaryPath(), ec)) {
    error = "cannot write " + path_.string() + ": the station could not write the dump";
    return false;
  }
  if (file_->commit()) return true;
  error = file_->error();
  return false;
}

}  // namespace tipctl::app
