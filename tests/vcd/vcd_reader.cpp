// The dump's header and value changes, strictly.
#include "vcd/vcd_reader.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tipctl::vcd::testing {
namespace {

// The token number counts whitespace-separated words from 0, not lines or bytes.
[[noreturn]] void malformed(size_t token, const std::string& what) {
  throw std::runtime_error("dump malformed at token " + std::to_string(token) + ": " + what);
}

// Joins the words before splitting digits from unit, so "10 us" and "10us" both give 10 * 1000 =
// 10000.
uint64_t timescaleNs(const std::vector<std::string>& words, size_t at) {
  std::string text;
  for (const auto& w : words) text += w;
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  const std::string number = text.substr(0, digits), unit = text.substr(digits);
  // Letting only 1, 10 and 100 through also keeps std::stoull below from seeing text it would
  // throw on.
  if (number.empty() || (number != "1" && number != "10" && number != "100"))
    malformed(at, "timescale " + text);
  const uint64_t n = std::stoull(number);
  if (unit == "ns") return n;
  if (unit == "us") return n * 1000;
  if (unit == "ms") return n * 1000'000;
  malformed(at, "a timescale below a nanosecond or of unit " + unit);
}

}  // namespace

void PrintTo(const Level& level, std::ostream* out) {
  *out << "{" << level.timeNs << " ns: " << level.value << "}";
}

// Needs levels sorted by time, as parseDump leaves them. The search finds the first level later
// than timeNs, and the one before it holds: with {0, z} and {100, 1}, time 99 gives z and time 100
// gives 1. Before the first level the answer is x.
char Signal::at(uint64_t timeNs) const {
  auto after = std::upper_bound(levels.begin(), levels.end(), timeNs,
                                [](uint64_t t, const Level& l) { return t < l.timeNs; });
  return after == levels.begin() ? 'x' : std::prev(after)->value;
}

std::vector<uint64_t> Signal::changesTo(char value, uint64_t fromNs, uint64_t toNs) const {
  std::vector<uint64_t> times;
  // Starts at 1 because the opening level is a state, not a change. Comparing with the level
  // before skips repeats, which parseDump keeps.
  for (size_t i = 1; i < levels.size(); ++i) {
    const Level& l = levels[i];
    if (l.value == value && levels[i - 1].value != value && l.timeNs >= fromNs && l.timeNs < toNs)
      times.push_back(l.timeNs);
  }
  return times;
}

// The reference points into signals, so it lasts no longer than the dump.
const Signal& Dump::signal(const std::string& name) const {
  for (const Signal& s : signals) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("the dump has no signal " + name);
}

bool Dump::has(const std::string& name) const {
  return std::any_of(signals.begin(), signals.end(),
                     [&](const Signal& s) { return s.name == name; });
}

Dump parseDump(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  Dump dump;
  std::map<std::string, size_t> byCode;
  size_t i = 0;
  // The words of a section up to its $end.
  auto section = [&](size_t from) {
    std::vector<std::string> words;
    // Moves the shared i, so after a section the header loop goes on at the word behind its $end.
    for (i = from + 1; i < tokens.size() && tokens[i] != "$end"; ++i) words.push_back(tokens[i]);
    if (i == tokens.size()) malformed(from, tokens[from] + " without $end");
    ++i;
    return words;
  };
  bool defined = false;
  while (i < tokens.size() && !defined) {
    const std::string& t = tokens[i];
    const size_t at = i;
    if (t == "$enddefinitions") {
      section(at);
      defined = true;
    } else if (t == "$var") {
      const auto w = section(at);
      if (w.size() != 4 || w[0] != "wire" || w[1] != "1") malformed(at, "not a one-bit wire");
      if (byCode.count(w[2])) malformed(at, "identifier " + w[2] + " declared twice");
      // Keeps an index rather than a pointer, since signals may move its elements as it grows.
      byCode[w[2]] = dump.signals.size();
      dump.signals.push_back({w[3], {}});
    } else if (t == "$timescale") {
      dump.timescaleNs = timescaleNs(section(at), at);
    } else if (t == "$version") {
      for (const auto& w : section(at)) dump.version += (dump.version.empty() ? "" : " ") + w;
    } else if (t == "$comment" || t == "$date" || t == "$scope" || t == "$upscope") {
      section(at);
    } else {
      malformed(at, "'" + t + "' in the header");
    }
  }
  if (!defined) malformed(i, "no $enddefinitions");
  // Zero can only mean the section never came, as accepted timescales are at least 1.
  if (dump.timescaleNs == 0) malformed(i, "no $timescale");
  bool stamped = false;
  uint64_t now = 0;
  for (; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // Skipping these two words lets the opening values between them be read as ordinary changes.
    if (t == "$dumpvars" || t == "$end") continue;
    if (t[0] == '$') malformed(i, "'" + t + "' among the changes");
    if (t[0] == '#') {
      size_t used = 0;
      const uint64_t unit = std::stoull(t.substr(1), &used);
      // The count leaves out the '#': "#12" uses 2 of 3 characters and passes, "#12a" uses 2 of 4
      // and is refused.
      if (used + 1 != t.size()) malformed(i, "time stamp " + t);
      const uint64_t ns = unit * dump.timescaleNs;
      // Strictly rising stamps keep every signal's levels sorted, which Signal::at relies on.
      if (stamped && ns <= now) malformed(i, "time " + t + " does not move on");
      now = ns;
      stamped = true;
      continue;
    }
    if (!stamped) malformed(i, "a change before the first time stamp");
    const char value = t[0];
    if (value != '0' && value != '1' && value != 'x' && value != 'z') malformed(i, "value " + t);
    const auto code = byCode.find(t.substr(1));
    if (code == byCode.end()) malformed(i, "undeclared identifier in " + t);
    auto& levels = dump.signals[code->second].levels;
    // A later change under the same stamp replaces the earlier one, so a signal has one level per
    // time.
    if (!levels.empty() && levels.back().timeNs == now) {
      levels.back().value = value;
    } else {
      levels.push_back({now, value});
    }
  }
  // The last stamp counts even when no change follows it.
  dump.endNs = now;
  return dump;
}

std::vector<SpiByte> decodeSpi(const Signal& sck, const Signal& mosi, bool cpol, bool cpha,
                               bool lsbFirst) {
  // Leaving the idle level is the first edge of a bit, returning to it the second.
  const char capturing = (cpol != cpha) ? '0' : '1';
  std::vector<SpiByte> bytes;
  unsigned bits = 0, value = 0;
  uint64_t first = 0;
  for (uint64_t t : sck.changesTo(capturing)) {
    if (bits == 0) first = t;
    const unsigned b = mosi.at(t) == '1' ? 1u : 0u;
    // For sampled bits 1, 1, 0 the value runs 1, 3, 3 with the lowest bit first and 1, 3, 6 with
    // the highest first.
    value = lsbFirst ? value | (b << bits) : (value << 1) | b;
    if (++bits == 8) {
      bytes.push_back({static_cast<uint8_t>(value), first});
      bits = value = 0;
    }
  }
  // Bits left over from an unfinished byte are dropped.
  return bytes;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

Dump readDump(const std::filesystem::path& path) {
  // Without this check a missing file would read as empty text and be reported as lacking
  // $enddefinitions.
  if (!std::filesystem::exists(path)) throw std::runtime_error("cannot read " + path.string());
  return parseDump(readText(path));
}

}  // namespace tipctl::vcd::testing
