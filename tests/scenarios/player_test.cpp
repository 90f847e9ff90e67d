// The scenario player against a scripted stand-in station: timing, trace rows and checks.
#include "scenario/player.h"

#include <gtest/gtest.h>

#include "image/png_file.h"
#include "scenario/parser.h"

namespace tipctl::scenario {
namespace {

// A station whose tip warms 10 C per second from the first click, and whose panel lights
// pixel (0, 0) once the tip is above 100 C. It logs every action with its time.
class FakeStation : public StationControl {
 public:
  // Time does not run backwards: a request for an earlier moment leaves the clock where it is, and
  // one for the current moment changes nothing.
  void advanceTo(Nanoseconds t) override { now_ = std::max(now_, t); }
  Nanoseconds now() const override { return now_; }
  void turn(int d) override { log("turn " + std::to_string(d)); }
  // Any press-turn swaps screens 1 and 2, whatever its direction or count.
  void pressTurn(int d) override {
    log("press-turn " + std::to_string(d));
    screen_ = screen_ == 1 ? 2 : 1;
  }
  // Each click starts the warming again from 0 at the current time, so a second click would drop
  // the reading.
  void click() override {
    log("click");
    heatingSince_ = now_;
  }
  void longClick() override { log("long-click"); }
  void setInStand(bool s) override { log(s ? "rest" : "lift"); }
  void setLoad(bool l) override { log(l ? "load" : "unload"); }
  void setTipPresent(bool p) override { log(p ? "insert" : "remove"); }
  // Only T1 can be selected although tipNames lists T2 as well, and a selection is not logged.
  bool selectTip(const std::string& name) override { return name == "T1"; }
  std::vector<std::string> tipNames() const override { return {"T1", "T2"}; }
  // Back to cold and standby; the clock and the screen keep their values.
  void powerCycle() override {
    log("power-cycle");
    heatingSince_ = -1;
  }
  StationStatus status() override {
    StationStatus s;
    // Only the time stamp is late. Mode and reading are still worked out from now_, so a late look
    // changes the times in the rows and nothing else.
    s.timeNs = now_ + lookLateBy;
    s.mode = heatingSince_ >= 0 ? IronMode::set : IronMode::standby;
    // 10 C per second is 1 C per 100 ms, rounded down: 2.5 s after the click the reading is 25.
    s.readingC = heatingSince_ >= 0 ? int((now_ - heatingSince_) / (kSecond / 10)) : 0;
    s.trueTipC = s.readingC;
    s.screen = screen_;
    return s;
  }
  image::MonoImage panel() override {
    image::MonoImage p(128, 64);
    // Strictly above 100, so after a click at 0 s the pixel is still dark at 10.0 s and lit from
    // 10.1 s.
    p.setPixel(0, 0, status().readingC > 100);
    return p;
  }

  std::vector<std::string> actions;
  // A look's own time past now(), as a chip that finishes its step before it is looked at.
  Nanoseconds lookLateBy = 0;

 private:
  void log(const std::string& what) { actions.push_back(formatTime(now_) + " " + what); }
  Nanoseconds now_ = 0;
  // -1 stands for not heating; 0 cannot, because a click at 0 s is a real start.
  Nanoseconds heatingSince_ = -1;
  int screen_ = 1;  // main; a press-turn goes to the menu (2) and back
};

// Keeps the trace and the pictures in memory for comparison. A row is the time alone, or the time
// and the events the player joined for it. Storing a picture succeeds every time, so the error
// text is left alone.
class MemoryOutput : public PlayerOutput {
 public:
  void sample(const StationStatus& s, const std::string& events) override {
    rows.push_back(formatTime(s.timeNs) + (events.empty() ? "" : " " + events));
  }
  bool picture(const std::string& name, const image::MonoImage& p, std::string&) override {
    pictures.emplace_back(name, p);
    return true;
  }
  std::vector<std::string> rows;
  std::vector<std::pair<std::string, image::MonoImage>> pictures;
};

// Parses the scenario on construction and plays it on run(), which leaves a test room to adjust
// the station in between. Panel pictures are read during construction.
struct Fixture {
  explicit Fixture(const std::string& text, Nanoseconds interval = 500 * kMillisecond,
                   const std::filesystem::path& dir = ".") {
    ParseResult parsed = parseScenario(text, "t.scn", dir);
    // A fatal assertion cannot be used in a constructor, so a parse error is recorded here and the
    // test carries on.
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.errors[0]);
    scenario = parsed.scenario;
    options.sampleInterval = interval;
  }
  PlayReport run() { return play(scenario, station, output, options); }
  Scenario scenario;
  FakeStation station;
  MemoryOutput output;
  PlayerOptions options;
};

TEST(ScenarioPlayer, PerformsStepsAtTheirTimesAndTracesThemInTheNextRow) {
  Fixture f("at 0.2s click\nat 0.2s turn +2\nat 1.1s stand lift\nat 1.2s power-cycle\n");
  PlayReport report = f.run();
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(report.end, 1200 * kMillisecond);
  EXPECT_EQ(f.station.actions, (std::vector<std::string>{"0.200s click", "0.200s turn 2",
                                                         "1.100s lift", "1.200s power-cycle"}));
  // Events wait for the next row: both steps of 0.2 s appear at 0.500s, and those of 1.1 s and 1.2
  // s share the closing row at 1.200s. Rows quote the step's text, "turn +2", while the station
  // receives the number 2.
  EXPECT_EQ(f.output.rows, (std::vector<std::string>{"0.000s", "0.500s click; turn +2", "1.000s",
                                                     "1.200s stand lift; power-cycle"}));
}

// The last row is the state at the end, once: a run that ends on a sample's time ends with that
// sample, whatever time the station's looks carry.
TEST(ScenarioPlayer, EndsTheTraceWithOneRowOfTheEnd) {
  struct Case {
    const char* scenario;
    Nanoseconds lookLateBy;
    std::vector<std::string> rows;
  };
  // In the second case the look at 1 s is stamped 1.002s, so comparing stamps with the end time
  // would miss that this row already is the end. In the last case the turn comes after the sample
  // of 1 s, so a second row at the same time has to carry it.
  const Case cases[] = {
      {"at 1s end\n", 0, {"0.000s", "0.500s", "1.000s"}},
      {"at 1s end\n", 2 * kMillisecond, {"0.002s", "0.502s", "1.002s"}},
      {"at 1.2s end\n", 2 * kMillisecond, {"0.002s", "0.502s", "1.002s", "1.202s"}},
      {"at 1s turn +1\nat 1s end\n", 0, {"0.000s", "0.500s", "1.000s", "1.000s turn +1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scenario) + " looks late by " + formatTime(c.lookLateBy));
    Fixture f(c.scenario);
    f.station.lookLateBy = c.lookLateBy;
    f.run();
    EXPECT_EQ(f.output.rows, c.rows);
  }
}

// Heating starts at 0 s, so the reading is 10 at 1 s, 20 at 2 s and 25 at 2.5 s. The standby check
// passes because steps with equal times run in file order, ahead of the click.
TEST(ScenarioPlayer, JudgesChecksAtOnceOrWithinTheirTime) {
  Fixture f(
      "at 0s expect mode standby\n"
      "at 0s click\n"
      "at 1s expect reading 10\n"                // met at once
      "at 1s expect reading 25..30 within 2s\n"  // met at 2.5 s
      "at 1s expect mode boost\n"                // fails at once
      "at 1s expect reading 500 within 1s\n");   // overdue at 2 s
  PlayReport report = f.run();
  EXPECT_EQ(report.checksPassed, 3);
  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[0], "t.scn:5: expect mode boost: mode set at 1.000s");
  // An overdue check reports the value at its deadline, 1 s + 1 s = 2 s, and comes second because
  // failures are listed as they occur.
  EXPECT_EQ(report.failures[1],
            "t.scn:6: expect reading 500 within 1s: not met within 1.000s: reading 20 at 2.000s");
  // The run went on past the last step until the waiting check was met.
  EXPECT_EQ(report.end, 2500 * kMillisecond);
}

TEST(ScenarioPlayer, PanelChecksAndScreenshots) {
  image::MonoImage hot(128, 64);
  hot.setPixel(0, 0, true);
  auto dir = std::filesystem::temp_directory_path() / ("player_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(image::writePng(hot, (dir / "hot.png").string(), image::PngStyle::panel(2)));
  Fixture f(
      "at 0s click\nat 1s screenshot cold.png\nat 1s expect panel matches hot.png\n"
      "at 1s expect panel matches hot.png within 20s\n",
      500 * kMillisecond, dir);
  // The directory can go before the run, since hot.png was already loaded when the scenario was
  // parsed.
  std::filesystem::remove_all(dir);
  PlayReport report = f.run();
  ASSERT_EQ(report.failures.size(), 1u);
  // At 1 s the reading is 10 and the panel is dark, so it differs from hot.png in the one lit
  // pixel.
  EXPECT_NE(report.failures[0].find("t.scn:3: expect panel matches hot.png: 1 pixels differ"),
            std::string::npos)
      << report.failures[0];
  EXPECT_NE(report.failures[0].find("(actual picture: hot.actual.png)"), std::string::npos);
  // The screenshot and the picture of the failed check go through the same output, in the order
  // they arise; the waiting check passes and adds none.
  ASSERT_EQ(f.output.pictures.size(), 2u);
  EXPECT_EQ(f.output.pictures[0].first, "cold.png");
  EXPECT_EQ(f.output.pictures[1].first, "hot.actual.png");
  EXPECT_NE(f.output.pictures[1].second, hot);
  EXPECT_EQ(report.checksPassed, 1);
  // The pixel lights at 10.1 s, and the run ends at 10.5 s, the next multiple of the 500 ms sample
  // interval.
  EXPECT_EQ(report.end,
            10500 * kMillisecond);  // the second check was met once the tip passed 100 C
}

TEST(ScenarioPlayer, ScreenChecks) {
  Fixture f(
      "at 0s expect screen main\nat 1s press-turn 1\nat 1s expect screen settings\n"
      "at 2s expect screen main\n");
  PlayReport report = f.run();
  EXPECT_EQ(report.checksPassed, 2);
  ASSERT_EQ(report.failures.size(), 1u);
  // The press-turn at 1 s left the station on screen 2, and the message gives it by name, not by
  // number.
  EXPECT_EQ(report.failures[0], "t.scn:4: expect screen main: screen settings at 2.000s");
}

TEST(ScenarioPlayer, UnknownTipsAreFoundBeforeTheRun) {
  Fixture f("at 1s tip select T1\nat 2s tip select T9\n");
  // Only the parsed steps and the list of names are needed, so a wrong tip is found without
  // playing anything.
  auto errors = checkTipNames(f.scenario, f.station.tipNames());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "t.scn:2: unknown tip 'T9' (known: T1, T2)");
}

TEST(ScenarioPlayer, UnknownTipsAreReportedAmongTheOtherBadLinesInLineOrder) {
  ParseResult parsed =
      parseScenario("at 1s tip select T9\nat 2s wiggle\nat 3s tip select T8\nat 4s tip select T1\n",
                    "t.scn", ".");
  addTipNameErrors(parsed, {"T1", "T2"});
  ASSERT_EQ(parsed.errors.size(), 3u);
  EXPECT_EQ(parsed.errors[0], "t.scn:1: unknown tip 'T9' (known: T1, T2)");
  EXPECT_EQ(parsed.errors[1], "t.scn:2: unknown action 'wiggle'");
  EXPECT_EQ(parsed.errors[2], "t.scn:3: unknown tip 'T8' (known: T1, T2)");
}

}  // namespace
}  // namespace tipctl::scenario
