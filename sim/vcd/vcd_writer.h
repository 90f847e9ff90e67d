// A value-change dump (the VCD format of IEEE 1364) of one-bit signals, written as the run goes:
// the header that declares them, then each change under the time stamp it happened at. GTKWave
// and PulseView (sigrok's VCD input) read it.
//
// Contract: times are nanoseconds of virtual time, written in units of kTimescaleNs (rounded to
// the nearest). Of the changes of a signal within one unit only the last is written, and only if
// it differs from the value before (a pulse shorter than a unit vanishes); a change reported
// earlier than one already written counts as at that one's time. A dump that one process
// ends can be continued by another (resume) over the same signals: the header is not repeated,
// and the continuation starts no earlier than where the first one ended. Write failures are kept
// (ok(), error()) and reported again by end().
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tipctl::vcd {

// 10 ns: the grain of a 100 MHz logic analyzer, finer than the emulated core's 20.8 ns cycle,
// and a sample rate PulseView can hold for seconds of a run.
inline constexpr uint64_t kTimescaleNs = 10;

struct SignalDecl {
  std::string name;  // the reference shown by the viewer: no blanks
  char initial;      // '0', '1', 'x' (unknown) or 'z' (not driven)
};

class VcdWriter {
 public:
  // Starts a new dump at path (replacing what is there): header, then the signals' values at 0
  // (the initial ones, or what changes at 0 makes of them).
  // `about` goes into the header's $comment. Throws std::runtime_error if the file cannot be
  // opened.
  static std::unique_ptr<VcdWriter> start(const std::filesystem::path& path,
                                          const std::vector<SignalDecl>& signals,
                                          const std::string& version, const std::string& about);
  // Continues the dump an earlier writer left at path with the same signals, from the time its
  // end() wrote (endNs()). Throws std::runtime_error if there is no such dump.
  static std::unique_ptr<VcdWriter> resume(const std::filesystem::path& path, size_t signalCount);

  ~VcdWriter();
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Signal `index` (in declaration order) takes `value` ('0', '1', 'x', 'z') at timeNs.
  void change(uint64_t timeNs, size_t index, char value);
  // Closes the dump with a last time stamp at timeNs (where a viewer ends the picture). Returns
  // false if anything could not be written, with error() saying why.
  bool end(uint64_t timeNs);

  // The time the dump has reached (after resume: the time the earlier writer ended at).
  uint64_t endNs() const { return lastUnit_ * kTimescaleNs; }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  VcdWriter(std::FILE* file, std::filesystem::path path, size_t signalCount);
  // Writes the changes of the unit being gathered.
  void closeUnit();
  void appendValue(size_t index);
  void stampAt(uint64_t unit);
  void flushBuffer();
  void fail(const std::string& what);

  std::FILE* file_;
  std::filesystem::path path_;
  std::string buffer_;
  std::vector<char> values_;     // per signal, as last written ('?': not known to this writer)
  std::vector<char> latest_;     // per signal, its last change in the unit being gathered (or 0)
  std::vector<size_t> touched_;  // signals changed in that unit
  uint64_t unit_ = 0;            // the unit being gathered
  uint64_t lastUnit_ = 0;        // of the last time stamp written
  bool stamped_ = false;         // a time stamp has been written (or was left by an earlier writer)
  bool opening_ = false;         // the values at 0 are still to go out, all of them
  std::string error_;
};

// The identifier code of the signal with this index ("!", "\"", ...).
std::string identifierCode(size_t index);

}  // namespace tipctl::vcd
