// The scenario player: one loop over time that interleaves trace samples, steps and checks.
#include "player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "image/golden.h"
#include "image/png_file.h"
#include "parser.h"
#include "screen_names.h"

namespace tipctl::scenario {
namespace {

// Covers the larger of the two sizes in each direction, so pictures of different dimensions are
// compared over the whole of both, with pixel() asked about coordinates outside the smaller one.
// Zero means equal.
int differingPixels(const image::MonoImage& a, const image::MonoImage& b) {
  int count = 0;
  int w = std::max(a.width(), b.width());
  int h = std::max(a.height(), b.height());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) count += a.pixel(x, y) != b.pixel(x, y);
  }
  return count;
}

// One decimal, dropped when it is zero: 12.34 gives "12.3", 350.0 gives "350", and 349.96 rounds
// up to "350" as well.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  std::string s = text;
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// The value a numeric check looks at, and its name in messages.
double quantity(const StationStatus& s, Quantity q) {
  switch (q) {
    case Quantity::reading: return s.readingC;
    case Quantity::tipTemp: return s.trueTipC;
    case Quantity::setTemp: return s.setC;
    // The station reports a fraction while checks are written in percent, so 0.25 is judged as 25.
    case Quantity::duty: return s.duty * 100.0;
    default: return 0;
  }
}

const char* quantityName(Quantity q) {
  switch (q) {
    case Quantity::reading: return "reading";
    case Quantity::tipTemp: return "tip-temp";
    case Quantity::setTemp: return "set";
    case Quantity::duty: return "duty";
    default: return "";
  }
}

// State of a single run. It refers to the scenario, station, output and options without copying
// them, so they must outlive it, and go() moves the report out, so an instance serves once.
class Run {
 public:
  Run(const Scenario& scenario, StationControl& station, PlayerOutput& output,
      const PlayerOptions& options)
      : scenario_(scenario),
        station_(station),
        output_(output),
        options_(options),
        nextSample_(firstSampleAfter(station.now())) {}

  PlayReport go() {
    for (const Step& step : scenario_.steps) {
      // Time moves before the step acts, so a row due exactly at the step's time shows the station
      // before the action. With 20 ms sampling, a step at 40 ms has its text in the row after the
      // 40 ms one.
      runUntil(step.at);
      perform(step);
    }
    // Waiting checks keep the run going until each is met or overdue.
    while (!waiting_.empty()) runUntil(nextSample_);
    runUntil(std::max(station_.now(), scenario_.end()));
    // The state at the end, unless the last row already shows it. A station's looks may carry
    // a time of their own (a chip finishing its step), so the look is compared, not now().
    const StationStatus last = station_.status();
    // Leftover events force a row even at an already sampled time; otherwise an action performed
    // right after the last sample would be missing from the trace.
    if (last.timeNs != lastSample_ || !events_.empty()) take(last);
    report_.end = station_.now();
    return std::move(report_);
  }

 private:
  struct Waiting {
    // Points into the scenario's own step list, which stays unchanged for the whole run.
    const Step* step;
    Nanoseconds deadline;
    std::string lastSeen;
  };

  // The first multiple of the sample interval at or after t.
  Nanoseconds firstSampleAfter(Nanoseconds t) const {
    Nanoseconds interval = options_.sampleInterval;
    // Rounds up to a multiple: with a 20 ms interval, 45 ms gives 60 ms and 40 ms stays 40 ms. The
    // interval must be positive.
    return (t + interval - 1) / interval * interval;
  }

  // Advances to t, taking every trace sample due on the way: in batches while no waiting check
  // needs the panel at each sample.
  void runUntil(Nanoseconds t) {
    constexpr Nanoseconds kMaxBatch = 256;
    const Nanoseconds interval = options_.sampleInterval;
    while (nextSample_ <= t) {
      // Asked again on every turn, because take() may settle the last waiting panel check. The
      // panel can only be read as it is now, so the clock has to stand at the sample being judged;
      // after a batch it would already be at the batch's end.
      if (waitingForPanel()) {
        station_.advanceTo(nextSample_);
        take(station_.status());
        nextSample_ += interval;
        continue;
      }
      // Samples from nextSample_ to t, both included: from 20 ms to 100 ms at 20 ms that is 80 /
      // 20 + 1 = 5. The cap is applied before the cast, so a long stretch cannot overflow int.
      int count = static_cast<int>(std::min(kMaxBatch, (t - nextSample_) / interval + 1));
      for (const StationStatus& status : station_.sampleEvery(nextSample_, interval, count)) {
        take(status);
      }
      nextSample_ += count * interval;
    }
    // Covers the remainder past the last sample, such as 40 ms to 50 ms, so the next action starts
    // at its own time. It does nothing when t has already passed.
    station_.advanceTo(t);
  }

  bool waitingForPanel() const {
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [](const Waiting& w) { return w.step->check.what == Quantity::panel; });
  }

  // One trace row, and the waiting checks judged on it.
  void take(const StationStatus& status) {
    output_.sample(status, events_);
    events_.clear();
    lastSample_ = status.timeNs;
    noteStop(status);
    judgeWaiting(status);
  }

  // A firmware that stopped fails the run, once a boot.
  void noteStop(const StationStatus& status) {
    // Rows repeating the same report add nothing; only a change from the remembered text gets
    // further.
    if (status.stopped == stopped_) return;
    stopped_ = status.stopped;
    if (stopped_.empty()) return;
    report_.failures.push_back(scenario_.file + ": the station stopped: " + stopped_ +
                               " (seen at " + formatTime(status.timeNs) + ")");
  }

  void judgeWaiting(const StationStatus& status) {
    Nanoseconds now = status.timeNs;
    std::erase_if(waiting_, [&](Waiting& w) {
      std::string seen;
      // The condition is tested before the deadline, so a check that becomes true on the sample at
      // its deadline still passes.
      if (holds(w.step->check, status, seen)) {
        ++report_.checksPassed;
        return true;
      }
      w.lastSeen = seen;
      if (now < w.deadline) return false;
      fail(*w.step, "not met within " + formatTime(w.step->check.within) + ": " + seen, now);
      return true;
    });
  }

  // Whether check holds now; seen says what was there instead.
  bool holds(const Check& check, const StationStatus& status, std::string& seen) {
    switch (check.what) {
      case Quantity::mode:
        seen = std::string("mode ") + modeName(status.mode);
        return status.mode == check.mode;
      case Quantity::buzzer:
        seen = std::string("buzzer ") + (status.buzzer ? "on" : "off");
        return status.buzzer == check.on;
      case Quantity::screen:
        seen = std::string("screen ") + screenName(status.screen);
        return status.screen == check.screen;
      case Quantity::panel: {
        // Read from the station, not from status, so callers must have the clock at the moment
        // status describes.
        image::MonoImage panel = station_.panel();
        int diff = differingPixels(panel, check.picture);
        seen = std::to_string(diff) + " pixels differ";
        if (diff != 0 && image::regeneratingGoldens()) {
          // Asked for on purpose: the panel as it is now becomes the stored picture.
          std::string error;
          if (image::writePng(panel, check.path, image::PngStyle::panel(4), &error)) return true;
          seen += "; cannot store it as the new picture: " + error;
        }
        // Kept for fail(), which stores it beside the failure message.
        lastPanel_ = std::move(panel);
        return diff == 0;
      }
      default: {
        double v = quantity(status, check.what);
        seen = std::string(quantityName(check.what)) + " " + number(v);
        // Compares the unrounded value, while the message shows one decimal: 350.04 against an
        // upper bound of 350 fails and reads "350".
        return v >= check.low && v <= check.high;
      }
    }
  }

  void perform(const Step& step) {
    // Checks and the end marker do not act on the station, so they are no trace events. Later
    // detents of a slow turn have no text and add nothing either.
    if (!step.text.empty() && step.action != Action::expect && step.action != Action::end) {
      if (!events_.empty()) events_ += "; ";
      events_ += step.text;
    }
    switch (step.action) {
      case Action::turn: station_.turn(step.detents); break;
      case Action::pressTurn: station_.pressTurn(step.detents); break;
      case Action::click: station_.click(); break;
      case Action::longClick: station_.longClick(); break;
      case Action::standLift: station_.setInStand(false); break;
      case Action::standRest: station_.setInStand(true); break;
      case Action::loadOn: station_.setLoad(true); break;
      case Action::loadOff: station_.setLoad(false); break;
      case Action::tipRemove: station_.setTipPresent(false); break;
      case Action::tipInsert: station_.setTipPresent(true); break;
      case Action::tipSelect:
        if (!station_.selectTip(step.name)) {
          fail(step, "unknown tip '" + step.name + "'", station_.now());
        }
        break;
      case Action::fault:
        if (!station_.setFault(step.fault)) {
          fail(step, "this station cannot inject faults", station_.now());
        }
        break;
      case Action::powerCycle:
        station_.powerCycle();
        stopped_.clear();  // a stop of the new boot is a stop of its own
        break;
      case Action::screenshot: {
        std::string error;
        if (!output_.picture(step.name, station_.panel(), error)) fail(step, error, station_.now());
        break;
      }
      case Action::expect: expect(step); break;
      case Action::end: break;
    }
  }

  void expect(const Step& step) {
    StationStatus status = station_.status();
    std::string seen;
    if (holds(step.check, status, seen)) {
      ++report_.checksPassed;
    } else if (step.check.within > 0) {
      // The wait counts from the time of this look: seen at 2 s with 500 ms allowed, the deadline
      // is 2.5 s. From here judgeWaiting() decides on each sample.
      waiting_.push_back({&step, status.timeNs + step.check.within, seen});
      return;
    } else {
      fail(step, seen, status.timeNs);
    }
  }

  void fail(const Step& step, const std::string& what, Nanoseconds when) {
    std::string message = scenario_.file + ":" + std::to_string(step.line) + ": " + step.text +
                          ": " + what + " at " + formatTime(when);
    // holds() has just compared the panel for this very step, so lastPanel_ is the picture that
    // failed.
    if (step.action == Action::expect && step.check.what == Quantity::panel &&
        lastPanel_.width() > 0) {
      // Only the stem is kept: "shots/main.png" becomes "main.actual.png", so stored pictures with
      // the same stem in different folders share one name.
      std::string name = std::filesystem::path(step.check.file).stem().string() + ".actual.png";
      std::string error;
      if (output_.picture(name, lastPanel_, error)) message += " (actual picture: " + name + ")";
    }
    report_.failures.push_back(message);
  }

  const Scenario& scenario_;
  StationControl& station_;
  PlayerOutput& output_;
  const PlayerOptions& options_;
  // Declared after options_, because its initialiser calls firstSampleAfter(), which reads the
  // interval from there.
  Nanoseconds nextSample_;
  // No sample has a negative time, so a run that took none still gets its closing row.
  Nanoseconds lastSample_ = -1;
  std::string events_;
  std::vector<Waiting> waiting_;
  std::string stopped_;  // why the firmware stopped, as the last look said
  image::MonoImage lastPanel_;
  PlayReport report_;
};

}  // namespace

std::vector<std::string> checkTipNames(const Scenario& scenario,
                                       const std::vector<std::string>& known) {
  std::vector<std::string> errors;
  for (const Step& step : scenario.steps) {
    if (step.action != Action::tipSelect) continue;
    if (std::find(known.begin(), known.end(), step.name) != known.end()) continue;
    std::string list;
    for (const auto& name : known) {
      if (!list.empty()) list += ", ";
      list += name;
    }
    errors.push_back(scenario.file + ":" + std::to_string(step.line) + ": unknown tip '" +
                     step.name + "' (known: " + list + ")");
  }
  return errors;
}

void addTipNameErrors(ParseResult& parsed, const std::vector<std::string>& known) {
  std::vector<std::string> tips = checkTipNames(parsed.scenario, known);
  if (tips.empty()) return;
  parsed.errors.insert(parsed.errors.end(), tips.begin(), tips.end());
  // Every error starts "file:LINE:"; the file part is the same for all.
  const size_t numberAt = parsed.scenario.file.size() + 1;
  auto line = [&](const std::string& error) {
    return error.size() > numberAt ? std::atoi(error.c_str() + numberAt) : 0;
  };
  // Stable, so on one line the parser's errors stay ahead of the tip errors appended after them.
  std::stable_sort(parsed.errors.begin(), parsed.errors.end(),
                   [&](const std::string& a, const std::string& b) { return line(a) < line(b); });
}

PlayReport play(const Scenario& scenario, StationControl& station, PlayerOutput& output,
                const PlayerOptions& options) {
  return Run(scenario, station, output, options).go();
}

}  // namespace tipctl::scenario
