// Value-change dump files: header, time stamps, value changes, continuation by another process.
#include "vcd/vcd_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace tipctl::vcd {
namespace {

// Builds value-change dump text in a buffer and writes it out in large blocks. change() only notes
// the latest value of a signal in the current time unit; moving to a later unit makes closeUnit()
// write the values that really differ, with a time stamp in front. start() writes a header and
// leaves the opening values pending, while resume() finds the last stamp of an existing file and
// goes on from there. Changes should come in time order, and end() adds the closing stamp. The
// first write error is kept and decides the result.
constexpr char kFirstCode = '!';
constexpr size_t kCodeChars = '~' - '!' + 1;  // the printable ASCII an identifier code may use
constexpr size_t kFlushBytes = 1u << 20;
// Enough of a dump's end to hold its last time stamp: end() leaves at most one value per signal
// after it.
constexpr long kTailBytes = 64 * 1024;

// Rounds to the nearest unit, halves up: were the timescale 10 ns, 14 would give 1 and 15 would
// give 2.
uint64_t unitOf(uint64_t timeNs) { return (timeNs + kTimescaleNs / 2) / kTimescaleNs; }

// The last time stamp ("#N" at the start of a line) in text, if any.
bool lastStamp(const std::string& text, uint64_t& unit) {
  // Searches backwards and skips a match whose digits are missing, out of range or followed by
  // something other than a line end.
  for (size_t at = text.rfind("\n#"); at != std::string::npos; at = text.rfind("\n#", at - 1)) {
    const char* first = text.data() + at + 2;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, unit);
    if (ec == std::errc() && end != first && (end == last || *end == '\n')) return true;
    // At 0 the `at - 1` of the loop step would wrap around and search the whole text again.
    if (at == 0) break;
  }
  return false;
}

}  // namespace

// Digits in base 94, lowest first: index 0 is "!", 93 is "~" and 94 is "!" followed by a double
// quote. The loop runs at least once, so index 0 gets a character too.
std::string identifierCode(size_t index) {
  std::string code;
  do {
    code += static_cast<char>(kFirstCode + index % kCodeChars);
    index /= kCodeChars;
  } while (index > 0);
  return code;
}

// Takes over `file`. '?' equals no level the probe sends, so a signal's first value counts as a
// change; a 0 in `latest_` means nothing is pending for that signal.
VcdWriter::VcdWriter(std::FILE* file, std::filesystem::path path, size_t signalCount)
    : file_(file), path_(std::move(path)), values_(signalCount, '?'), latest_(signalCount, 0) {
  buffer_.reserve(kFlushBytes + 4096);
}

VcdWriter::~VcdWriter() {
  // Still open only if end() was not called: pending values are saved, but no closing stamp is
  // added.
  if (file_) {
    closeUnit();
    flushBuffer();
    std::fclose(file_);
  }
}

std::unique_ptr<VcdWriter> VcdWriter::start(const std::filesystem::path& path,
                                            const std::vector<SignalDecl>& signals,
                                            const std::string& version, const std::string& about) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  }
  std::unique_ptr<VcdWriter> w(new VcdWriter(file, path, signals.size()));
  std::string& b = w->buffer_;
  b += "$version " + version + " $end\n";
  if (!about.empty()) b += "$comment " + about + " $end\n";
  b += "$timescale " + std::to_string(kTimescaleNs) + " ns $end\n";
  b += "$scope module tipctl $end\n";
  for (size_t i = 0; i < signals.size(); ++i) {
    b += "$var wire 1 " + identifierCode(i) + " " + signals[i].name + " $end\n";
  }
  b += "$upscope $end\n$enddefinitions $end\n";
  // The values at 0 go out as the opening $dumpvars once the changes at 0 are in.
  for (size_t i = 0; i < signals.size(); ++i) w->change(0, i, signals[i].initial);
  // Set only after the loop, so the first closeUnit() writes the opening block from these values
  // and any later ones in the same unit.
  w->opening_ = true;
  return w;
}

std::unique_ptr<VcdWriter> VcdWriter::resume(const std::filesystem::path& path,
                                             size_t signalCount) {
  // This mode needs an existing file and keeps its contents.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) {
    throw std::runtime_error("cannot continue " + path.string() + ": " + std::strerror(errno));
  }
  std::string tail(kTailBytes, '\0');
  const bool sized = std::fseek(file, 0, SEEK_END) == 0;
  const long size = sized ? std::ftell(file) : -1;
  const long from = size > kTailBytes ? size - kTailBytes : 0;
  // A failed seek or an empty file leaves the tail empty, which the stamp search below then
  // refuses.
  tail.resize(size > 0 && std::fseek(file, from, SEEK_SET) == 0
                  ? std::fread(tail.data(), 1, static_cast<size_t>(size - from), file)
                  : 0);
  uint64_t unit = 0;
  // The added newline lets a stamp at the very start of the tail match. The seek returns to the
  // end for appending, and C requires a repositioning between reading and writing the same stream.
  if (!lastStamp("\n" + tail, unit) || std::fseek(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    throw std::runtime_error(path.string() + " is not a dump this program left");
  }
  std::unique_ptr<VcdWriter> w(new VcdWriter(file, path, signalCount));
  // With the old last stamp taken as current, changes in that same unit are added under it without
  // repeating it.
  w->lastUnit_ = w->unit_ = unit;
  w->stamped_ = true;
  return w;
}

void VcdWriter::appendValue(size_t index) {
  buffer_ += values_[index];
  // Up to 94 signals each have a one-character code, so the common case avoids building a string.
  if (values_.size() <= kCodeChars) {
    buffer_ += static_cast<char>(kFirstCode + index);
  } else {
    buffer_ += identifierCode(index);
  }
  buffer_ += '\n';
}

void VcdWriter::stampAt(uint64_t unit) {
  // Stamps must rise; values in a unit that already has its stamp simply follow it.
  if (stamped_ && unit <= lastUnit_) return;
  // Enough for '#', the 20 digits of the largest 64-bit number and the newline.
  char text[24];
  text[0] = '#';
  auto [end, ec] = std::to_chars(text + 1, text + sizeof text, unit);
  *end++ = '\n';
  buffer_.append(text, end);
  lastUnit_ = unit;
  stamped_ = true;
}

void VcdWriter::change(uint64_t timeNs, size_t index, char value) {
  // A change that comes late is moved up to the current unit, since earlier text cannot be
  // reopened.
  const uint64_t unit = std::max(unitOf(timeNs), unit_);
  if (unit != unit_) {
    closeUnit();
    unit_ = unit;
  }
  // A signal is listed once per unit and a later value replaces the earlier one, so a pulse from 0
  // to 1 and back within one unit leaves no trace.
  if (!latest_[index]) touched_.push_back(index);
  latest_[index] = value;
}

void VcdWriter::closeUnit() {
  if (opening_) {
    opening_ = false;
    buffer_ += "#0\n$dumpvars\n";
    // The opening block gives each signal's value, changed or not, so the comparison used for
    // later units is skipped.
    for (size_t index = 0; index < values_.size(); ++index) {
      values_[index] = latest_[index];
      latest_[index] = 0;
      appendValue(index);
    }
    buffer_ += "$end\n";
    touched_.clear();
    stamped_ = true;
    return;
  }
  for (size_t index : touched_) {
    const char value = latest_[index];
    latest_[index] = 0;
    if (values_[index] == value) continue;
    values_[index] = value;
    // Stamped only once a real difference is found, so a unit without one adds nothing to the
    // file.
    stampAt(unit_);
    appendValue(index);
  }
  touched_.clear();
  if (buffer_.size() >= kFlushBytes) flushBuffer();
}

bool VcdWriter::end(uint64_t timeNs) {
  if (!file_) return ok();
  closeUnit();
  // Marks the end of the run even if nothing changed near it; resume() reads this stamp to know
  // where to go on.
  stampAt(std::max(unitOf(timeNs), lastUnit_));
  flushBuffer();
  // Closing can reveal a write that failed late, so its result counts too, unless an earlier error
  // is already held.
  if (std::fclose(file_) != 0 && ok()) fail("cannot write " + path_.string());
  // Keeps the destructor from closing the file again and lets a repeated end() just return the
  // result.
  file_ = nullptr;
  return ok();
}

void VcdWriter::flushBuffer() {
  if (buffer_.empty() || !file_) return;
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size() && ok())
    fail("cannot write " + path_.string() + ": " + std::strerror(errno));
  // Cleared after a failed write as well, so the buffer cannot grow without limit while the run
  // goes on.
  buffer_.clear();
}

void VcdWriter::fail(const std::string& what) { error_ = what; }

}  // namespace tipctl::vcd
