// Scenario text to steps: one step per line, "at TIME ACTION" or "after TIME ACTION".
#include "parser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>

#include "image/png_file.h"
#include "screen_names.h"

namespace tipctl::scenario {
namespace {

constexpr int kPanelWidth = 128;
constexpr int kPanelHeight = 64;
constexpr int kMaxDetents = 1000;  // more in one step is surely a typing error
constexpr int kAdcFullScale = 4095;
// An amplifier that drifts faster than this has jumped; the bound keeps typing errors out.
constexpr double kMaxDriftCountsPerS = 100000;
// A slow turn's detents must be at least this far apart: a detent's edges take that long.
constexpr Nanoseconds kMinDetentInterval = 20 * kMillisecond;

// The words are views into the line, so they stay valid only as long as the scenario text does.
// Taking '\r' as a blank lets files with CRLF line ends through.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Through a stream in the classic locale rather than std::from_chars, which not every standard
// library has for floating point (emscripten's libc++); the decimal point is '.' whatever the
// user's locale.
bool parseNumber(std::string_view text, double& out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
  // One leading plus is dropped here; a second is refused, since the stream would otherwise take
  // it as the number's own sign and accept "++5".
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  in >> std::noskipws >> out;
  // The whole text must be used up, so "3x" fails. fail() is asked before peek(), because peek()
  // on a stream already at its end sets the fail bit itself.
  return !in.fail() && in.peek() == std::char_traits<char>::eof() && std::isfinite(out);
}

bool parseInteger(std::string_view text, int& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars does not accept a leading plus, so it is skipped. A lone "+" leaves nothing to
  // read and fails; a value too large for int fails through ec.
  if (*first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && end == last;
}

// "320", "318..322" or "320+-3" into an inclusive range.
bool parseRange(std::string_view text, double& low, double& high) {
  // Both ends of "318..322" are included, and a low end above the high one is refused. On failure
  // low may already have been overwritten, so the caller must not use it.
  if (size_t dots = text.find(".."); dots != std::string_view::npos) {
    return parseNumber(text.substr(0, dots), low) && parseNumber(text.substr(dots + 2), high) &&
           low <= high;
  }
  if (size_t pm = text.find("+-"); pm != std::string_view::npos) {
    double centre, tolerance;
    if (!parseNumber(text.substr(0, pm), centre) || !parseNumber(text.substr(pm + 2), tolerance) ||
        tolerance < 0) {
      return false;
    }
    // "320+-3" becomes 317..323.
    low = centre - tolerance;
    high = centre + tolerance;
    return true;
  }
  if (!parseNumber(text, low)) return false;
  // A single value gives a range of no width: "320" is 320..320.
  high = low;
  return true;
}

// Compares against modeName, so the spelling of each mode is kept in one place. The mode is left
// untouched when nothing matches.
bool parseMode(std::string_view text, IronMode& mode) {
  for (IronMode m : {IronMode::standby, IronMode::boost, IronMode::sleep, IronMode::set}) {
    if (text == modeName(m)) {
      mode = m;
      return true;
    }
  }
  return false;
}

// A file the scenario writes must stay inside the output folder: a plain relative path of
// PNG files, without "..".
bool isSafeOutputName(std::string_view name) {
  std::filesystem::path p{std::string(name)};
  // A root name is refused apart from an absolute path, because on Windows "C:x.png" has a drive
  // but is not absolute. The extension must match in lower case.
  if (p.is_absolute() || p.has_root_name() || p.extension() != ".png") return false;
  for (const auto& part : p) {
    // Whole path parts are compared, so "a..b.png" is accepted while "../b.png" is not.
    if (part == ".." || part == ".") return false;
  }
  return true;
}

// Reads a panel picture saved at any whole scale of 128 x 64.
bool readPanelPicture(const std::filesystem::path& path, image::MonoImage& out,
                      std::string& error) {
  auto full = image::readPng(path.string(), 1, &error);
  if (!full) return false;
  int scale = full->width() / kPanelWidth;
  // The scale comes from the width by whole division, and multiplying back finds a remainder: 300
  // wide gives scale 2, but 256 is not 300. The height must fit the same scale, so 256 x 128
  // passes and 256 x 64 does not.
  if (scale < 1 || full->width() != kPanelWidth * scale || full->height() != kPanelHeight * scale) {
    error = "not a 128 x 64 panel picture (" + std::to_string(full->width()) + " x " +
            std::to_string(full->height()) + ")";
    return false;
  }
  out = image::MonoImage(kPanelWidth, kPanelHeight);
  for (int y = 0; y < kPanelHeight; ++y) {
    for (int x = 0; x < kPanelWidth; ++x) {
      // Samples the middle of each enlarged pixel: at scale 3, panel column 5 reads column 16. At
      // scale 1 the offset is 0.
      out.setPixel(x, y, full->pixel(x * scale + scale / 2, y * scale + scale / 2));
    }
  }
  return true;
}

// A duration's nanoseconds, however long; false if malformed or negative.
bool durationNs(std::string_view text, double& ns) {
  struct Unit {
    std::string_view suffix;
    double ns;
  };
  // Longest suffix first, so that "ms" is not read as "s".
  for (Unit unit : {Unit{"min", 60.0 * kSecond}, Unit{"ms", double(kMillisecond)},
                    Unit{"s", double(kSecond)}}) {
    if (text.size() <= unit.suffix.size() || !text.ends_with(unit.suffix)) continue;
    double value;
    if (!parseNumber(text.substr(0, text.size() - unit.suffix.size()), value) || value < 0) {
      return false;
    }
    // Rounds to whole nanoseconds, so a tiny positive duration can become 0. Callers that need a
    // positive one therefore test the result for 0.
    ns = std::round(value * unit.ns);
    return true;
  }
  return false;
}

std::string pastTheLongest(const std::string& what) {
  return what + " past the longest a scenario may run, " + formatTime(kLongestScenario) +
         " (about three years)";
}

std::string tooLong(const std::string& fileName) {
  return fileName + ": longer than " + std::to_string(kMaxScenarioBytes) +
         " bytes, more than a scenario may hold";
}

std::string tooManySteps() {
  return "more than " + std::to_string(kMaxScenarioSteps) +
         " steps (a slow turn makes one per detent), more than a scenario may hold";
}

// Reads one line's words with a cursor, pos_. The caller first steps over "at TIME" with next(),
// then calls parseAction; each helper consumes just the words it understands. The words are views
// and baseDir_ is a reference, so the scenario text and the folder path must outlive the parser.
class LineParser {
 public:
  LineParser(std::vector<std::string_view> words, const std::filesystem::path& baseDir)
      : words_(std::move(words)), baseDir_(baseDir) {}

  // Fills step from the words after the time; returns an empty string or what is wrong.
  std::string parseAction(Step& step) {
    if (pos_ >= words_.size()) return "missing action after the time";
    std::string_view verb = next();
    std::string error;
    if (verb == "turn" || verb == "press-turn") {
      step.action = verb == "turn" ? Action::turn : Action::pressTurn;
      error = detents(step.detents);
      // Without "over" or "every" detentInterval_ stays 0, which tells parseScenario to keep the
      // turn as a single step.
      if (error.empty() && !atEnd() && (words_[pos_] == "over" || words_[pos_] == "every")) {
        if (step.action == Action::pressTurn) {
          return "press-turn takes no rate: the button is held for one quick turn";
        }
        error = rate(step.detents);
      }
    } else if (verb == "click") {
      step.action = Action::click;
    } else if (verb == "long-click") {
      step.action = Action::longClick;
    } else if (verb == "stand") {
      error = choice(step, {{"lift", Action::standLift}, {"rest", Action::standRest}});
    } else if (verb == "load") {
      error = choice(step, {{"on", Action::loadOn}, {"off", Action::loadOff}});
    } else if (verb == "tip") {
      error = choice(step, {{"remove", Action::tipRemove},
                            {"insert", Action::tipInsert},
                            {"select", Action::tipSelect}});
      // The name is stored as written; it is not compared with any list of tips here.
      if (error.empty() && step.action == Action::tipSelect) {
        if (pos_ >= words_.size()) return "tip select needs a tip name";
        step.name = next();
      }
    } else if (verb == "fault") {
      step.action = Action::fault;
      error = faultKind(step.fault);
    } else if (verb == "power-cycle") {
      step.action = Action::powerCycle;
    } else if (verb == "screenshot") {
      step.action = Action::screenshot;
      if (pos_ >= words_.size()) return "screenshot needs a file name";
      step.name = next();
      if (!isSafeOutputName(step.name)) {
        return "screenshot name must be a relative .png path inside the output folder, got '" +
               step.name + "'";
      }
    } else if (verb == "expect") {
      step.action = Action::expect;
      error = expectation(step.check);
    } else if (verb == "end") {
      step.action = Action::end;
    } else {
      return "unknown action '" + std::string(verb) + "'";
    }
    // An action's own error comes first, because after it the cursor may stand anywhere. Only a
    // complete action can say that a word is left over, as in "click now".
    if (!error.empty()) return error;
    if (pos_ < words_.size()) return "unexpected '" + std::string(words_[pos_]) + "'";
    return {};
  }

  // Does not check the end, so a caller must know that a word is left, usually by asking atEnd()
  // first.
  std::string_view next() { return words_[pos_++]; }
  bool atEnd() const { return pos_ >= words_.size(); }
  // Time from one detent to the next of a slow turn; 0 for a quick one.
  Nanoseconds detentInterval() const { return detentInterval_; }

 private:
  struct Option {
    std::string_view word;
    Action action;
  };

  // Picks the action by the word that follows the verb. It must be called right after the verb was
  // consumed, since it takes the verb for its messages from the word behind the cursor: "stand"
  // alone gives "stand needs one of lift|rest".
  std::string choice(Step& step, std::initializer_list<Option> options) {
    std::string_view verb = words_[pos_ - 1];
    std::string list;
    for (const Option& o : options) {
      if (!list.empty()) list += '|';
      list += o.word;
    }
    if (atEnd()) return std::string(verb) + " needs one of " + list;
    std::string_view word = next();
    for (const Option& o : options) {
      if (word == o.word) {
        step.action = o.action;
        return {};
      }
    }
    return std::string(verb) + " needs one of " + list + ", got '" + std::string(word) + "'";
  }

  // "thermocouple-short", "amp-stuck COUNTS", "heater-open" or "clear".
  std::string faultKind(Fault& fault) {
    constexpr const char* kKinds =
        "thermocouple-short, amp-stuck COUNTS, amp-drift COUNTS_PER_S, heater-open or clear";
    if (atEnd()) return std::string("fault needs ") + kKinds;
    std::string_view word = next();
    if (word == "thermocouple-short") {
      fault.kind = Fault::Kind::thermocoupleShort;
    } else if (word == "heater-open") {
      fault.kind = Fault::Kind::heaterOpen;
    } else if (word == "clear") {
      fault.kind = Fault::Kind::none;
    } else if (word == "amp-stuck") {
      fault.kind = Fault::Kind::amplifierStuck;
      // A missing count becomes an empty word, which parseInteger refuses, so one message covers
      // both a missing and a wrong value.
      std::string_view counts = atEnd() ? "" : next();
      if (!parseInteger(counts, fault.stuckCounts) || fault.stuckCounts < 0 ||
          fault.stuckCounts > kAdcFullScale) {
        return "amp-stuck needs the ADC counts it stays at, 0.." + std::to_string(kAdcFullScale) +
               ", got '" + std::string(counts) + "'";
      }
    } else if (word == "amp-drift") {
      fault.kind = Fault::Kind::amplifierDrift;
      std::string_view rate = atEnd() ? "" : next();
      // The rate may have either sign, so the bound applies to its size. A missing word again
      // fails as an empty one.
      if (!parseNumber(rate, fault.countsPerS) ||
          std::fabs(fault.countsPerS) > kMaxDriftCountsPerS) {
        return "amp-drift needs the counts a second its output moves, -100000..100000, got '" +
               std::string(rate) + "'";
      }
    } else {
      return std::string("fault needs ") + kKinds + ", got '" + std::string(word) + "'";
    }
    return {};
  }

  std::string detents(int& out) {
    if (atEnd()) return "missing number of detents";
    std::string_view word = next();
    // The sign gives the direction. Zero must be refused here because rate() divides by the number
    // of detents.
    if (!parseInteger(word, out) || out == 0 || out > kMaxDetents || out < -kMaxDetents) {
      return "detents must be a non-zero whole number within +-" + std::to_string(kMaxDetents) +
             ", got '" + std::string(word) + "'";
    }
    return {};
  }

  // "over DURATION" (the whole turn) or "every DURATION" (from one detent to the next).
  std::string rate(int detents) {
    std::string_view how = next();
    if (atEnd()) return std::string(how) + " needs a duration";
    std::string_view word = next();
    Nanoseconds duration;
    if (!parseDuration(word, duration) || duration == 0) {
      return std::string(how) + " needs a positive duration such as 3s, got '" + std::string(word) +
             "'";
    }
    int count = detents > 0 ? detents : -detents;
    // "turn 10 over 3s" gives 300 ms between detents, so the last one falls 2.7 s after the first,
    // not at 3 s. Whole division drops any fraction of a nanosecond. "every 300ms" is taken as it
    // stands.
    detentInterval_ = how == "every" ? duration : duration / count;
    // "turn 100 over 1s" would put detents 10 ms apart and is refused.
    if (detentInterval_ < kMinDetentInterval) {
      return "detents closer than " + formatTime(kMinDetentInterval) +
             " apart: a quick turn needs no rate";
    }
    return {};
  }

  // The words up to "within" (or the end), joined without spaces.
  std::string joinedUntilWithin() {
    std::string joined;
    while (!atEnd() && words_[pos_] != "within") joined += next();
    return joined;
  }

  // Reads the optional waiting time that may end any expectation. With no words left, check.within
  // keeps the value it had.
  std::string within(Check& check) {
    if (atEnd()) return {};
    next();  // "within"
    if (atEnd()) return "within needs a duration";
    std::string_view word = next();
    if (!parseDuration(word, check.within) || check.within == 0) {
      return "within needs a positive duration such as 20s, got '" + std::string(word) + "'";
    }
    return {};
  }

  std::string expectation(Check& check) {
    if (atEnd())
      return "expect needs what to check: mode, screen, reading, tip-temp, set, duty, "
             "buzzer or panel";
    std::string_view what = next();
    std::string error;
    if (what == "mode") {
      check.what = Quantity::mode;
      if (atEnd()) return "expect mode needs standby, boost, sleep or set";
      std::string_view word = next();
      if (!parseMode(word, check.mode)) {
        return "unknown mode '" + std::string(word) + "' (standby, boost, sleep or set)";
      }
    } else if (what == "screen") {
      check.what = Quantity::screen;
      if (atEnd()) return "expect screen needs a screen name (" + screenNameList() + ")";
      std::string_view word = next();
      std::optional<int> index = screenIndex(word);
      if (!index) return "unknown screen '" + std::string(word) + "' (" + screenNameList() + ")";
      // The screen is kept as its index, so an unknown name is reported here with its line number
      // and not during the run.
      check.screen = *index;
    } else if (what == "reading" || what == "tip-temp" || what == "set" || what == "duty") {
      check.what = what == "reading"    ? Quantity::reading
                   : what == "tip-temp" ? Quantity::tipTemp
                   : what == "set"      ? Quantity::setTemp
                                        : Quantity::duty;
      std::string range = joinedUntilWithin();
      if (!parseRange(range, check.low, check.high)) {
        return "expect " + std::string(what) +
               " needs a value, LOW..HIGH or VALUE+-TOLERANCE, got '" + range + "'";
      }
    } else if (what == "buzzer") {
      check.what = Quantity::buzzer;
      std::string_view word = atEnd() ? "" : next();
      if (word != "on" && word != "off") return "expect buzzer needs on or off";
      check.on = word == "on";
    } else if (what == "panel") {
      check.what = Quantity::panel;
      if (atEnd() || next() != "matches") return "expect panel needs 'matches FILE'";
      if (atEnd()) return "expect panel matches needs a file";
      check.file = next();
      // The file is looked up from baseDir_, while check.file keeps the name as written for
      // messages. The picture is loaded while parsing, so a missing file or a wrong size is an
      // error of this line.
      check.path = (baseDir_ / check.file).string();
      std::string why;
      if (!readPanelPicture(check.path, check.picture, why)) {
        return "cannot use panel picture '" + check.file + "': " + why;
      }
    } else {
      return "cannot expect '" + std::string(what) +
             "' (mode, screen, reading, tip-temp, set, duty, buzzer or panel)";
    }
    return within(check);
  }

  std::vector<std::string_view> words_;
  const std::filesystem::path& baseDir_;
  size_t pos_ = 0;
  Nanoseconds detentInterval_ = 0;
};

// One step of one detent per detent of the turn, interval apart.
void addSlowTurn(const Step& turn, Nanoseconds interval, std::vector<Step>& steps) {
  const int direction = turn.detents > 0 ? 1 : -1;
  for (int i = 0; i < turn.detents * direction; ++i) {
    Step detent = turn;
    detent.detents = direction;
    detent.at = turn.at + i * interval;
    if (i > 0) detent.text.clear();
    steps.push_back(std::move(detent));
  }
}

// Rebuilds the action from the third word on, leaving out "at TIME". Comments are already cut off,
// and runs of blanks become one space.
std::string actionText(const std::vector<std::string_view>& words) {
  std::string text;
  for (size_t i = 2; i < words.size(); ++i) {
    if (i > 2) text += ' ';
    text += words[i];
  }
  return text;
}

}  // namespace

const char* modeName(IronMode mode) {
  switch (mode) {
    case IronMode::standby: return "standby";
    case IronMode::boost: return "boost";
    case IronMode::sleep: return "sleep";
    case IronMode::set: return "set";
  }
  // Reached only by a value outside the enumerators; it keeps the result a valid string.
  return "?";
}

bool parseDuration(std::string_view text, Nanoseconds& out) {
  double ns;
  // The limit is compared as a double before the cast, because converting a double that does not
  // fit the integer type is undefined. On failure out is left untouched.
  if (!durationNs(text, ns) || ns > static_cast<double>(kLongestScenario)) return false;
  out = static_cast<Nanoseconds>(ns);
  return true;
}

// Cuts to whole milliseconds and does not round: 1.2349 s is shown as "1.234s".
std::string formatTime(Nanoseconds t) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03llds", static_cast<long long>(t / kSecond),
                static_cast<long long>((t % kSecond) / kMillisecond));
  return text;
}

// Turns each line into steps and collects the errors of all lines, so that one pass can report
// several. A line with an error adds no step and leaves previous alone, so a following "after"
// counts from the last accepted step. Steps can be present beside errors; the caller must look at
// the errors before running them.
ParseResult parseScenario(std::string_view text, const std::string& fileName,
                          const std::filesystem::path& baseDir) {
  ParseResult result;
  result.scenario.file = fileName;
  if (text.size() > kMaxScenarioBytes) {
    result.errors.push_back(tooLong(fileName));
    return result;
  }
  std::vector<Step>& steps = result.scenario.steps;
  Nanoseconds previous = 0;
  int lineNumber = 0;
  size_t start = 0;
  // A final line without a newline ends at text.size(), which puts start one past it and stops the
  // loop. An empty text passes once as an empty line and gives no steps.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // The comment is cut off before the words are split, so a file or tip name cannot contain '#'.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto words = splitWords(line);
    if (words.empty()) continue;

    auto fail = [&](const std::string& message) {
      result.errors.push_back(fileName + ":" + std::to_string(lineNumber) + ": " + message);
    };
    if (words.size() == 1 && words[0] == "end") {
      // The run ends at the last step (and after any check still waiting).
      Step step;
      step.line = lineNumber;
      // A bare "end" has no time of its own and takes that of the last accepted step; in a text
      // without earlier steps that is 0.
      step.at = previous;
      step.action = Action::end;
      steps.push_back(std::move(step));
      continue;
    }
    if (words[0] != "at" && words[0] != "after") {
      fail("a step starts with 'at TIME' or 'after TIME', got '" + std::string(words[0]) + "'");
      continue;
    }
    if (words.size() < 2) {
      fail("missing time after '" + std::string(words[0]) + "'");
      continue;
    }
    Nanoseconds t;
    if (!parseDuration(words[1], t)) {
      double ns;
      // The order picks the message: durationNs refuses negative values too, so the minus sign is
      // tested first. A time that is well formed but over the limit, such as 99999999min, is told
      // apart from one that cannot be read.
      fail(words[1].starts_with('-')  ? "negative time '" + std::string(words[1]) + "'"
           : durationNs(words[1], ns) ? pastTheLongest("time '" + std::string(words[1]) + "' is")
                                      : "bad time '" + std::string(words[1]) +
                                            "' (a number with ms, s or min, such as 1.5s)");
      continue;
    }
    Step step;
    step.line = lineNumber;
    // Both at most kLongestScenario: the sum cannot overflow.
    step.at = words[0] == "after" ? previous + t : t;
    if (step.at > kLongestScenario) {
      fail(pastTheLongest("time " + formatTime(step.at) + " is"));
      continue;
    }
    // Equal times are allowed, and such steps run in the order they are written. After a slow turn
    // the comparison is with its first detent, not its last.
    if (step.at < previous) {
      fail("time " + formatTime(step.at) + " is before the previous step's " +
           formatTime(previous));
      continue;
    }
    LineParser parser(words, baseDir);
    // Steps over "at" or "after" and the time, where parseAction expects the cursor to be.
    parser.next();
    parser.next();
    if (std::string error = parser.parseAction(step); !error.empty()) {
      fail(error);
      continue;
    }
    const Nanoseconds interval = parser.detentInterval();
    // A slow turn takes one step per detent, and this count also goes into the limit on steps
    // below. Everything else takes one step.
    const Nanoseconds count = interval > 0 ? std::abs(step.detents) : 1;
    // Divides instead of multiplying, so that a long interval times many detents cannot overflow.
    // Ten detents have nine gaps: with 1 s between them, at least 9 s must be left before
    // kLongestScenario.
    if (interval > 0 && (count - 1) > (kLongestScenario - step.at) / interval) {
      fail(pastTheLongest("the turn's last detent falls"));
      continue;
    }
    // The time left cannot be negative, since step.at was held to the limit above. Subtracting
    // avoids a sum of two long times.
    if (step.action == Action::expect && step.check.within > kLongestScenario - step.at) {
      fail(pastTheLongest("the check waits"));
      continue;
    }
    // Checked before the detents are added, so a large turn cannot first fill the list. This error
    // ends the reading, unlike the others, which go on with the next line.
    if (steps.size() + static_cast<size_t>(count) > kMaxScenarioSteps) {
      fail(tooManySteps());
      break;
    }
    step.text = actionText(words);
    // The next "after" counts from the start of a slow turn, not its end: with "at 1s turn 10 over
    // 3s", a following "after 1s click" falls at 2 s, between the detents at 1.9 and 2.2 s.
    previous = step.at;
    if (interval > 0) {
      addSlowTurn(step, interval, steps);
    } else {
      steps.push_back(std::move(step));
    }
  }
  // A slow turn's later detents may fall after the steps of the lines below it.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const Step& a, const Step& b) { return a.at < b.at; });
  return result;
}

// A file that cannot be read comes back as a result with one error and no steps, so callers handle
// it like a parsing error.
ParseResult loadScenario(const std::filesystem::path& path) {
  auto refused = [&](const std::string& message) {
    ParseResult result;
    result.scenario.file = path.string();
    result.errors.push_back(message);
    return result;
  };
  auto unreadable = [&](const std::string& why) {
    return refused(path.string() + ": cannot read: " + why);
  };
  std::error_code ec;
  // Some platforms let a stream open a folder and fail only on reading, so it is asked for by
  // itself. With ec the call does not throw; a path that does not exist gives false and is
  // reported by the open below.
  if (std::filesystem::is_directory(path, ec)) return unreadable("is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) return unreadable(std::strerror(errno));
  // One byte past the limit tells a file that is too long, whatever it is (a pipe, a device).
  std::string text(kMaxScenarioBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end before the buffer is full sets the fail bit, which is the normal case here,
  // so only bad() counts as an error. gcount() then gives the real length.
  if (in.bad()) return unreadable("read error");
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxScenarioBytes) return refused(tooLong(path.string()));
  // Panel pictures are found from the scenario's own folder, whatever the working directory is.
  return parseScenario(text, path.string(), path.parent_path());
}

}  // namespace tipctl::scenario
