// The scenario parser: what each step form means, and how bad scenarios are rejected.
#include "scenario/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "image/png_file.h"

namespace tipctl::scenario {
namespace {

// Every test here that passes text goes through this helper, so its errors begin with "demo.scn:",
// which the tests below match on. Tests of reading from disk call loadScenario instead and see the
// file's own path there.
ParseResult parse(const std::string& text) { return parseScenario(text, "demo.scn", "."); }

// What the one step made from a line must hold. Detents of 0 and an empty name stand for actions
// that take neither, so the test also checks that those fields are left at their defaults.
struct GoodCase {
  const char* line;
  Action action;
  Nanoseconds at;
  int detents;
  const char* name;
};

TEST(ScenarioParser, ReadsEveryActionForm) {
  const GoodCase cases[] = {
      {"at 0s turn +3", Action::turn, 0, 3, ""},
      {"at 250ms turn -2", Action::turn, 250 * kMillisecond, -2, ""},
      {"at 1.5s press-turn 1", Action::pressTurn, 1500 * kMillisecond, 1, ""},
      {"at 2min click", Action::click, 120 * kSecond, 0, ""},
      {"at 1s long-click", Action::longClick, kSecond, 0, ""},
      {"at 1s stand lift", Action::standLift, kSecond, 0, ""},
      {"at 1s stand rest", Action::standRest, kSecond, 0, ""},
      {"at 1s load on", Action::loadOn, kSecond, 0, ""},
      {"at 1s load off", Action::loadOff, kSecond, 0, ""},
      {"at 1s tip remove", Action::tipRemove, kSecond, 0, ""},
      {"at 1s tip insert", Action::tipInsert, kSecond, 0, ""},
      {"at 1s tip select T12-K", Action::tipSelect, kSecond, 0, "T12-K"},
      {"at 1s power-cycle", Action::powerCycle, kSecond, 0, ""},
      {"at 1s screenshot shots/main.png", Action::screenshot, kSecond, 0, "shots/main.png"},
      {"at 1s end", Action::end, kSecond, 0, ""},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.line);
    ParseResult r = parse(c.line);
    // The message after << is evaluated only when the assertion fails, so errors[0] is not touched
    // on success, when the list is empty. The other r.ok() checks rely on the same rule.
    ASSERT_TRUE(r.ok()) << r.errors[0];
    ASSERT_EQ(r.scenario.steps.size(), 1u);
    const Step& s = r.scenario.steps[0];
    EXPECT_EQ(s.action, c.action);
    EXPECT_EQ(s.at, c.at);
    EXPECT_EQ(s.detents, c.detents);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.line, 1);
  }
}

// Only amp-stuck sets stuckCounts and only amp-drift sets countsPerS; for other kinds both must
// stay 0. The stuck values 0 and 4095 are the accepted ends of the range, and
// RejectsBadStepsWithFileAndLine tries -1 and 4096 just outside it. Clearing is no action of its
// own but a fault step with kind none.
TEST(ScenarioParser, ReadsFaults) {
  const struct {
    const char* line;
    Fault::Kind kind;
    int counts;
    double countsPerS;
  } cases[] = {
      {"at 1s fault thermocouple-short", Fault::Kind::thermocoupleShort, 0, 0},
      {"at 1s fault amp-stuck 1500", Fault::Kind::amplifierStuck, 1500, 0},
      {"at 1s fault amp-stuck 0", Fault::Kind::amplifierStuck, 0, 0},
      {"at 1s fault amp-stuck 4095", Fault::Kind::amplifierStuck, 4095, 0},
      {"at 1s fault amp-drift -10", Fault::Kind::amplifierDrift, 0, -10},
      {"at 1s fault amp-drift 0.5", Fault::Kind::amplifierDrift, 0, 0.5},
      {"at 1s fault heater-open", Fault::Kind::heaterOpen, 0, 0},
      {"at 1s fault clear", Fault::Kind::none, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ParseResult r = parse(c.line);
    ASSERT_TRUE(r.ok()) << r.errors[0];
    EXPECT_EQ(r.scenario.steps[0].action, Action::fault);
    EXPECT_EQ(r.scenario.steps[0].fault.kind, c.kind);
    EXPECT_EQ(r.scenario.steps[0].fault.stuckCounts, c.counts);
    // Exact comparison works here because -10 and 0.5 have exact binary forms; a value such as 0.1
    // would depend on how it was rounded.
    EXPECT_EQ(r.scenario.steps[0].fault.countsPerS, c.countsPerS);
    // The syntax has no place for a starting level, so the parser leaves a negative number, which
    // cannot be an ADC count, to mark it as not given.
    EXPECT_LT(r.scenario.steps[0].fault.fromCounts, 0) << "from where the output is";
  }
}

// All six steps share the time 1s, which is allowed: a step may not come before the previous one
// but may coincide with it, and text order is kept. Each numeric form ends up as a low and high
// bound: 318..322 as written, 320 +- 5 as 315 to 325, and a plain 320 as 320 to 320. Without
// "within" the wait is 0.
TEST(ScenarioParser, ReadsChecks) {
  ParseResult r = parse(
      "at 1s expect mode sleep\n"
      "at 1s expect reading 318..322 within 20s\n"
      "at 1s expect tip-temp 320 +- 5\n"
      "at 1s expect set 320\n"
      "at 1s expect duty 0\n"
      "at 1s expect buzzer on within 500ms\n");
  ASSERT_TRUE(r.ok()) << r.errors[0];
  const auto& s = r.scenario.steps;
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].check.what, Quantity::mode);
  EXPECT_EQ(s[0].check.mode, IronMode::sleep);
  EXPECT_EQ(s[0].check.within, 0);
  EXPECT_EQ(s[1].check.what, Quantity::reading);
  EXPECT_EQ(s[1].check.low, 318);
  EXPECT_EQ(s[1].check.high, 322);
  EXPECT_EQ(s[1].check.within, 20 * kSecond);
  EXPECT_EQ(s[2].check.what, Quantity::tipTemp);
  EXPECT_EQ(s[2].check.low, 315);
  EXPECT_EQ(s[2].check.high, 325);
  EXPECT_EQ(s[3].check.what, Quantity::setTemp);
  EXPECT_EQ(s[3].check.low, 320);
  EXPECT_EQ(s[3].check.high, 320);
  EXPECT_EQ(s[4].check.what, Quantity::duty);
  EXPECT_EQ(s[5].check.what, Quantity::buzzer);
  EXPECT_TRUE(s[5].check.on);
  EXPECT_EQ(s[5].check.within, 500 * kMillisecond);
}

TEST(ScenarioParser, AfterCountsFromThePreviousStepAndCommentsAreSkipped) {
  ParseResult r = parse(
      "# warm up\n"
      "\n"
      "at 2s click   # wake\n"
      "after 500ms turn 1\n"
      "after 1s turn 1\n");
  ASSERT_TRUE(r.ok()) << r.errors[0];
  ASSERT_EQ(r.scenario.steps.size(), 3u);
  EXPECT_EQ(r.scenario.steps[0].line, 3);
  EXPECT_EQ(r.scenario.steps[1].at, 2500 * kMillisecond);
  EXPECT_EQ(r.scenario.steps[2].at, 3500 * kMillisecond);
  // The step's text is the action alone, without its time prefix.
  EXPECT_EQ(r.scenario.steps[2].text, "turn 1");
  EXPECT_EQ(r.scenario.end(), 3500 * kMillisecond);
}

// "over" divides the whole time by the number of detents: 30 over 3s gives 100 ms, so they fall at
// 1.0s, 1.1s and so on to 3.9s, not 4s. "every" gives the spacing directly. A single detent falls
// at the start, so its interval of 0 in the table has no effect.
TEST(ScenarioParser, SlowTurnsAreOneDetentAtATimeAmongTheOtherSteps) {
  struct Case {
    const char* line;
    int detent;
    Nanoseconds interval;
    size_t count;
  };
  const Case cases[] = {
      {"at 1s turn +30 over 3s", 1, 100 * kMillisecond, 30},
      {"at 1s turn -4 every 250ms", -1, 250 * kMillisecond, 4},
      {"at 1s turn +1 over 1s", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The click at 1.5s comes after the turn in the text but before its last detent, at 3.9s in
    // the first case. It is accepted because the order check uses the turn's start, and the parser
    // must then sort it in among the detents.
    ParseResult r = parse(std::string(c.line) + "\nat 1.5s click\n");
    ASSERT_TRUE(r.ok()) << r.errors[0];
    std::vector<Nanoseconds> detents;
    for (const Step& s : r.scenario.steps) {
      if (s.action != Action::turn) continue;
      EXPECT_EQ(s.detents, c.detent);
      EXPECT_EQ(s.line, 1);
      // This must run before the push_back below: the list is empty only for the first detent,
      // which must have text, while later ones must have none.
      EXPECT_EQ(s.text.empty(), !detents.empty());  // the action's text once, on the first
      detents.push_back(s.at);
    }
    ASSERT_EQ(detents.size(), c.count);
    for (size_t i = 0; i < detents.size(); ++i) {
      EXPECT_EQ(detents[i], kSecond + static_cast<Nanoseconds>(i) * c.interval);
    }
    for (size_t i = 1; i < r.scenario.steps.size(); ++i) {
      // Equal times are allowed because the click can coincide with a detent: 1s + 5 x 100 ms and
      // 1s + 2 x 250 ms are both 1.5s.
      EXPECT_LE(r.scenario.steps[i - 1].at, r.scenario.steps[i].at);  // the click among them
    }
  }
}

// Screens are numbered from 0 in the order splash, main, settings, so settings is 2. A bare "end"
// needs no time and takes that of the step before it, here 3s; the check's wait is over at 2s and
// does not extend the run.
TEST(ScenarioParser, ExpectScreenAndEndWithoutATime) {
  ParseResult r = parse("at 1s expect screen settings within 1s\nat 3s click\nend\n");
  ASSERT_TRUE(r.ok()) << r.errors[0];
  ASSERT_EQ(r.scenario.steps.size(), 3u);
  EXPECT_EQ(r.scenario.steps[0].check.what, Quantity::screen);
  EXPECT_EQ(r.scenario.steps[0].check.screen, 2);
  EXPECT_EQ(r.scenario.steps[0].check.within, kSecond);
  EXPECT_EQ(r.scenario.steps[2].action, Action::end);
  EXPECT_EQ(r.scenario.steps[2].line, 3);
  EXPECT_EQ(r.scenario.end(), 3 * kSecond);
}

struct BadCase {
  const char* line;
  const char* message;  // expected part of the error after "demo.scn:2: "
};

TEST(ScenarioParser, RejectsBadStepsWithFileAndLine) {
  const BadCase cases[] = {
      {"at 1s jump", "unknown action 'jump'"},
      {"at -1s click", "negative time '-1s'"},
      {"at 1 click", "bad time '1'"},
      {"at 1h click", "bad time '1h'"},
      {"click", "a step starts with 'at TIME'"},
      {"at 1s", "missing action"},
      {"at 0.5s click", "before the previous step's 1.000s"},
      {"at 1s turn 0", "detents must be a non-zero whole number"},
      {"at 1s turn 2.5", "detents must be a non-zero whole number"},
      {"at 1s turn", "missing number of detents"},
      {"at 1s click twice", "unexpected 'twice'"},
      {"at 1s stand up", "stand needs one of lift|rest, got 'up'"},
      {"at 1s tip select", "tip select needs a tip name"},
      {"at 1s expect mode hot", "unknown mode 'hot'"},
      {"at 1s expect reading warm", "expect reading needs a value"},
      {"at 1s expect reading 330..320", "expect reading needs a value"},
      {"at 1s expect set 320 within", "within needs a duration"},
      {"at 1s expect buzzer loud", "expect buzzer needs on or off"},
      {"at 1s expect colour", "cannot expect 'colour'"},
      {"at 1s expect panel matches missing.png", "cannot use panel picture 'missing.png'"},
      {"at 1s screenshot ../escape.png", "screenshot name must be a relative .png path"},
      {"at 1s screenshot /tmp/abs.png", "screenshot name must be a relative .png path"},
      {"at 1s screenshot shot.txt", "screenshot name must be a relative .png path"},
      {"at 1s fault",
       "fault needs thermocouple-short, amp-stuck COUNTS, amp-drift COUNTS_PER_S, heater-open or "
       "clear"},
      {"at 1s fault fire",
       "fault needs thermocouple-short, amp-stuck COUNTS, amp-drift COUNTS_PER_S, heater-open or "
       "clear, got 'fire'"},
      {"at 1s fault amp-drift", "amp-drift needs the counts a second its output moves"},
      {"at 1s fault amp-drift fast", "amp-drift needs the counts a second its output moves"},
      {"at 1s fault amp-drift 100001", "amp-drift needs the counts a second its output moves"},
      {"at 1s fault amp-stuck", "amp-stuck needs the ADC counts it stays at, 0..4095, got ''"},
      {"at 1s fault amp-stuck 4096",
       "amp-stuck needs the ADC counts it stays at, 0..4095, got '4096'"},
      {"at 1s fault amp-stuck -1", "amp-stuck needs the ADC counts it stays at, 0..4095, got '-1'"},
      {"at 1s fault amp-stuck 12.5",
       "amp-stuck needs the ADC counts it stays at, 0..4095, got '12.5'"},
      {"at 1s expect screen", "expect screen needs a screen name (splash, main, settings"},
      {"at 1s expect screen menu", "unknown screen 'menu' (splash, main, settings"},
      {"at 1s turn +3 over", "over needs a duration"},
      {"at 1s turn +3 over fast", "over needs a positive duration such as 3s, got 'fast'"},
      {"at 1s turn +3 every 0s", "every needs a positive duration"},
      {"at 1s turn +30 over 300ms", "detents closer than 0.020s apart"},
      {"at 1s press-turn +1 over 1s", "press-turn takes no rate"},
      {"at 1s turn +3 over 1s twice", "unexpected 'twice'"},
      {"end now", "a step starts with 'at TIME'"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.line);
    ParseResult r = parse(std::string("at 1s click\n") + c.line + "\n");
    // A bad line gives one error, for the first problem found in it, not a chain of follow-on
    // errors.
    ASSERT_EQ(r.errors.size(), 1u);
    // rfind with position 0 can match only at the start of the string, so this is a "starts with"
    // test.
    EXPECT_EQ(r.errors[0].rfind("demo.scn:2: ", 0), 0u) << r.errors[0];
    EXPECT_NE(r.errors[0].find(c.message), std::string::npos) << r.errors[0];
  }
}

// Parsing goes on after a bad line, so one run shows all the mistakes, in line order, and the good
// line between them adds none.
TEST(ScenarioParser, ReportsEveryBadLine) {
  ParseResult r = parse("at 1s jump\nat 2s click\nat 3s hop\n");
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].rfind("demo.scn:1: ", 0), 0u);
  EXPECT_EQ(r.errors[1].rfind("demo.scn:3: ", 0), 0u);
}

// A failure to read the file belongs to no line, so the message has the path and the system's
// reason but no line number. The root directory exists but holds no text; it must be an error too,
// not an empty scenario.
TEST(ScenarioParser, UnreadableFileIsAnError) {
  ParseResult r = loadScenario("/nonexistent/demo.scn");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], "/nonexistent/demo.scn: cannot read: No such file or directory");
  EXPECT_FALSE(loadScenario("/").ok());
}

// Every time a scenario reaches, summed over "after" steps, spread over a slow turn's detents or
// waited for by a check, stays within the longest run; just inside it is accepted.
TEST(ScenarioParser, TimesAreBoundedInTotal) {
  // 1666666min is 99999960 s, just inside the limit of 100000000 s, so the first line passes and
  // the second reaches 199999920 s. If the sum were left to run on, 93 lines would come to about
  // 9.3e18 ns, more than a signed 64-bit integer holds.
  const std::string afters = [] {
    std::string text;
    for (int k = 0; k < 93; ++k) text += "after 1666666min click\n";
    return text;
  }();
  struct Case {
    std::string text;
    const char* error;  // expected part of the first error, or nullptr if accepted
  };
  // The limit itself is accepted and 1 ms more is not. The turn of -2 has its last detent at 1 +
  // 99999960 s, which fits. The check at 1666666min may wait 1s, but with 1min it would end at
  // 100000020 s.
  const Case cases[] = {
      {afters,
       "demo.scn:2: time 199999920.000s is past the longest a scenario may run, "
       "100000000.000s"},
      {"at 1s turn +1000 every 1666666min\n",
       "demo.scn:1: the turn's last detent falls past the longest"},
      {"at 1s turn -2 every 1666666min\n", nullptr},
      {"at 1666667min click\n", "demo.scn:1: time '1666667min' is past the longest"},
      {"at 100000000s click\n", nullptr},
      {"at 100000000s click\nafter 1ms click\n", "demo.scn:2: time 100000000.001s is past"},
      {"at 1666666min expect set 320 within 1s\n", nullptr},
      {"at 1666666min expect set 320 within 1min\n", "demo.scn:1: the check waits past"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    ParseResult r = parse(c.text);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << r.errors[0];
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.errors[0].rfind(c.error, 0), 0u) << r.errors[0];
    // No rejected text contains a minus sign, so one in an error would mean that a time had
    // overflowed and turned negative.
    for (const std::string& e : r.errors) EXPECT_EQ(e.find("-"), std::string::npos) << e;
  }
}

// The text and the steps it makes are bounded: a scenario cannot take the memory of the machine.
// (expect_rejected.sh feeds tipctl-sim a pipe that goes on past the limit.)
TEST(ScenarioParser, SizeAndStepsAreBounded) {
  // The text is one long comment line with no steps, so its size alone decides. Exactly the limit
  // is accepted and one byte more is refused, again without a line number.
  std::string full(kMaxScenarioBytes, '#');
  EXPECT_TRUE(parse(full).ok());
  ParseResult r = parse(full + "#");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], "demo.scn: longer than 1048576 bytes, more than a scenario may hold");

  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("long_" + std::to_string(::getpid()) + ".scn");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before loadScenario reads it.
  std::ofstream(file) << full << "#";
  r = loadScenario(file);
  std::filesystem::remove(file);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0],
            file.string() + ": longer than 1048576 bytes, more than a scenario may hold");

  std::string turns;
  for (size_t k = 0; k < kMaxScenarioSteps / 1000; ++k) turns += "at 1s turn +1000 every 20ms\n";
  r = parse(turns);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  EXPECT_EQ(r.scenario.steps.size(), kMaxScenarioSteps);
  r = parse(turns + "at 30s click\nat 31s click\n");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].rfind("demo.scn:201: more than 200000 steps", 0), 0u) << r.errors[0];
}

// Picture names are looked up in the scenario's own directory, not the working directory. The
// process id in the name keeps test runs at the same time from sharing files.
TEST(ScenarioParser, LoadsPanelPicturesBesideTheScenarioAtAnyScale) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("scn_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  image::MonoImage picture(128, 64);
  // The two pixels are not symmetric, and one is in the last corner, so a picture that was
  // flipped, shifted or cut short on loading would not compare equal.
  picture.setPixel(3, 5, true);
  picture.setPixel(127, 63, true);
  ASSERT_TRUE(image::writePng(picture, (dir / "golden.png").string(), image::PngStyle::panel(4)));
  ASSERT_TRUE(image::writePng(image::MonoImage(64, 64), (dir / "small.png").string()));
  std::ofstream(dir / "a.scn") << "at 1s expect panel matches golden.png\n"
                                  "at 2s expect panel matches small.png\n";

  ParseResult r = loadScenario(dir / "a.scn");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find(":2: cannot use panel picture 'small.png': not a 128 x 64"),
            std::string::npos)
      << r.errors[0];
  // The line with the wrong-sized picture makes no step, but the good line's step is kept beside
  // the error.
  ASSERT_EQ(r.scenario.steps.size(), 1u);
  EXPECT_EQ(r.scenario.steps[0].check.picture, picture);
  std::filesystem::remove_all(dir);
}

// Besides plain mistakes, the rejected list has forms that a C number reader such as strtod would
// accept: nan, inf, hexadecimal 0x1p3 and a leading space. 1e300s is a proper number but far too
// large for a nanosecond count.
TEST(ScenarioParser, Durations) {
  Nanoseconds t;
  EXPECT_TRUE(parseDuration("0.001s", t));
  EXPECT_EQ(t, kMillisecond);
  EXPECT_TRUE(parseDuration("1.5min", t));
  EXPECT_EQ(t, 90 * kSecond);
  for (const char* bad : {"", "s", "ms", "-1s", "1", "1 s", "nans", "infs", "1e300s", "++1s",
                          "+-1s", " 1s", "1,5s", "0x1p3s", "1e+s", "1.5.2s"}) {
    EXPECT_FALSE(parseDuration(bad, t)) << bad;
  }
  struct Good {
    const char* text;
    Nanoseconds ns;
  };
  // Unusual but accepted forms: a leading plus, no digit before or after the point, and an
  // exponent, where 1e3ms is 1000 ms, or 1s.
  for (const Good& good : {Good{"+2s", 2 * kSecond}, Good{".5s", 500 * kMillisecond},
                           Good{"1e3ms", kSecond}, Good{"2.ms", 2 * kMillisecond}}) {
    EXPECT_TRUE(parseDuration(good.text, t)) << good.text;
    EXPECT_EQ(t, good.ns) << good.text;
  }
  EXPECT_EQ(formatTime(12 * kSecond + 345 * kMillisecond), "12.345s");
}

}  // namespace
}  // namespace tipctl::scenario
