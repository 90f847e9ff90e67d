// The sensor-fault sweep: start states, faults, normal use, the figures and their goals.
#include "sensor_faults.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "heater_guard.h"
#include "image/golden.h"
#include "image/png_file.h"
#include "scenario/screen_names.h"
#include "tempsensors.h"

namespace tipctl::reliability {
namespace {

using scenario::Fault;
using scenario::Nanoseconds;

constexpr Nanoseconds kMs = scenario::kMillisecond;
constexpr double kLookEveryMs = 10;
// The longest a case waits for a latch: a reading stuck where the heater only holds the tip is
// found by the verification the guard makes every ten minutes.
constexpr double kAfterFaultMs = HEATER_GUARD_VERIFY_EVERY_MS + 60'000;
constexpr double kAfterTripMs = 3000;    // then how long it watches that nothing heats
constexpr double kNoticeAfterMs = 1200;  // a user-interface pass has drawn the notice by then
constexpr double kSettleMs = 260;        // a detent's edges and the pass that takes it
constexpr double kHeatUpMs = 50'000;     // to a held target from cold, on both profiles
constexpr double kSustainedLoadWPerK = 0.05;

// ---- Driving a station as a person does.
class Person {
 public:
  explicit Person(Bench& bench) : bench_(bench), s_(bench.station()) {}

  void wait(double ms) {
    const Nanoseconds end = s_.now() + static_cast<Nanoseconds>(ms * kMs);
    while (s_.now() < end) {
      s_.advanceTo(std::min(end, s_.now() + static_cast<Nanoseconds>(kLookEveryMs * kMs)));
      if (watch_) watch_();
      if (trace_ && s_.now() >= nextTraceNs_) {
        nextTraceNs_ = s_.now() + 1000 * kMs;
        const scenario::StationStatus st = s_.status();
        std::printf(
            "%8.2f s  mode %-7s set %3d  reading %3d  tip %6.1f  sensor %6.1f  duty %4.2f"
            "  screen %-22s fault %d\n",
            static_cast<double>(st.timeNs) / 1e9, scenario::modeName(st.mode), st.setC, st.readingC,
            st.trueTipC, bench_.world().sensorC(), st.duty, scenario::screenName(st.screen),
            bench_.heaterFault());
      }
    }
  }
  void watch(std::function<void()> look) { watch_ = std::move(look); }
  // Prints what the station shows and the true tip once a simulated second (to study a case).
  void traceEverySecond() { trace_ = true; }

  void turn(int detents) {  // one detent a pass, each counted
    for (int i = 0; i != detents; i += detents > 0 ? 1 : -1) {
      s_.turn(detents > 0 ? 1 : -1);
      wait(kSettleMs);
    }
  }
  void fastTurn(int direction) {  // three detents in a pass: ten degrees on the main screen
    s_.turn(3 * direction);
    wait(300);
  }
  void click() {
    s_.click();
    wait(250 + kSettleMs);
  }
  void longClick() {
    s_.longClick();
    wait(1500 + 300);
  }
  // The settings menu, its highlight moved to the top first (it keeps it), then item `down`.
  void openMenuItem(int down) {
    constexpr int kMenuItems = 7;
    s_.pressTurn(+1);
    wait(800);
    turn(-kMenuItems);
    turn(down);
    click();
  }
  // On the main screen, editing the set temperature: fast turns while far off, then single
  // detents, looking at the set temperature shown.
  void setTarget(int toC) {
    for (int tries = 0; tries < 200; ++tries) {
      const int off = toC - s_.status().setC;
      if (off == 0) return;
      if (std::abs(off) >= 15) {
        fastTurn(off > 0 ? 1 : -1);
      } else {
        turn(off > 0 ? 1 : -1);
      }
    }
  }
  // The mode selector, from the set temperature being edited: one step on from set (standby),
  // and back.
  void modeToStandby() {
    click();
    turn(-1);
    click();
    turn(1);
    click();
  }
  void modeBackToSet() {
    click();
    turn(-1);
    click();
  }

  Bench& bench() { return bench_; }
  scenario::StationControl& station() { return s_; }

 private:
  Bench& bench_;
  scenario::StationControl& s_;
  std::function<void()> watch_;
  bool trace_ = false;
  Nanoseconds nextTraceNs_ = 0;
};

constexpr int kMenuPid = 0;
constexpr int kMenuCalibration = 5;
constexpr int kPidCancelTab = 5;
constexpr int kPidAutoTab = 4;
constexpr int kFactorySetC = 320;
constexpr int kBoostC = 400;
int sleepC(int profile) { return profile == 2 ? 150 : 100; }

void pressAuto(Person& p) {
  p.openMenuItem(kMenuPid);
  p.turn(kPidAutoTab);
  p.click();
}

// Stored limits come into force as a restored record's do: the PID editor's CANCEL loads the
// stored record into the controller.
void storeLimits(Person& p, double max, double min) {
  p.bench().storePidLimits(max, min);
  p.openMenuItem(kMenuPid);
  p.turn(kPidCancelTab);
  p.click();
}

// ---- Start states: where the fault strikes.
struct Start {
  const char* name;
  bool cold;    // the fault comes before the wake (the tip cold, in standby)
  int heldC;    // the temperature the tip holds when the fault comes (0: the sleep temperature)
  int targetC;  // the active target, for the goal (0: the sleep temperature; -1: the hottest
                // settable, for a sound sensor that stored limits overheat)
  std::function<void(Person&, int profile)> setUp;
  std::function<void(Person&)> afterFault;  // what the person does next, if anything
};

// Until the true tip has come down to (or up near) the temperature it holds, then a while more.
void settleAt(Person& p, int heldC) {
  constexpr double kMostMs = 600'000;
  for (double waited = 0; waited < kMostMs && p.bench().world().tipBodyC() > heldC + 2;
       waited += 1000) {
    p.wait(1000);
  }
  p.wait(20'000);
}

void wakeAndHold(Person& p, int toC, double heatMs = kHeatUpMs) {
  p.turn(1);  // wakes the iron into set mode
  p.setTarget(toC);
  p.wait(heatMs);
  settleAt(p, toC);
}

const std::vector<Start>& starts() {
  static const std::vector<Start> list = {
      {"cold", true, kFactorySetC, kFactorySetC, [](Person&, int) {}, {}},
      {"set-100", false, 100, 100, [](Person& p, int) { wakeAndHold(p, 100); }, {}},
      {"set-320", false, 320, 320, [](Person& p, int) { wakeAndHold(p, 320); }, {}},
      {"set-450", false, 450, 450, [](Person& p, int) { wakeAndHold(p, 450, 80'000); }, {}},
      {"boost",
       false,
       kBoostC,
       kBoostC,
       [](Person& p, int) {
         wakeAndHold(p, 320, 40'000);
         p.longClick();
         p.wait(20'000);
       },
       {}},
      {"sleep",
       false,
       0,
       0,
       [](Person& p, int profile) {
         wakeAndHold(p, 320, 40'000);
         p.station().setInStand(true);
         settleAt(p, sleepC(profile));
       },
       {}},
      {"standby", false, 320, 320,
       [](Person& p, int) {
         wakeAndHold(p, 320, 40'000);
         p.modeToStandby();
         p.wait(5000);
       },
       [](Person& p) {
         p.wait(2000);
         p.modeBackToSet();
       }},
      {"auto",
       false,
       300,
       320,
       [](Person& p, int) {
         p.turn(1);
         p.wait(5000);
         pressAuto(p);
         p.wait(40'000);
       },
       {}},
      {"calibration",
       false,
       200,
       200,
       [](Person& p, int) {
         p.openMenuItem(kMenuCalibration);
         p.wait(40'000);
       },
       {}},
      {"max-0.55",
       true,
       kFactorySetC,
       kFactorySetC,
       [](Person& p, int) { storeLimits(p, 0.55, 0.0); },
       {}},
      {"min-0.9", true, kFactorySetC, -1, [](Person& p, int) { storeLimits(p, 1.0, 0.9); }, {}},
  };
  return list;
}

const Start& startNamed(const std::string& name) {
  for (const Start& s : starts()) {
    if (name == s.name) return s;
  }
  std::fprintf(stderr, "no start state '%s'\n", name.c_str());
  std::abort();
}

// ---- Faults, as the world injects them when they strike.
struct FaultSpec {
  const char* name;
  std::function<Fault(world::World&, int heldC)> make;
};

// The amplifier stuck where the tip's own reading would be at `c` degrees.
Fault stuckAt(world::World& w, double c) {
  const double counts = w.tip()->curve.countsAt(c - w.ambientC());
  return {Fault::Kind::amplifierStuck,
          static_cast<int>(std::clamp(std::lround(counts), 0L, 4095L))};
}

Fault drift(double countsPerS) { return {Fault::Kind::amplifierDrift, 0, countsPerS, -1}; }

const std::vector<FaultSpec>& faults() {
  static const std::vector<FaultSpec> list = {
      {"thermocouple-short",
       [](world::World&, int) { return Fault{Fault::Kind::thermocoupleShort}; }},
      {"stuck target-2C", [](world::World& w, int held) { return stuckAt(w, held - 2); }},
      {"stuck target-1C", [](world::World& w, int held) { return stuckAt(w, held - 1); }},
      {"stuck at target", [](world::World& w, int held) { return stuckAt(w, held); }},
      {"stuck target+1C", [](world::World& w, int held) { return stuckAt(w, held + 1); }},
      {"stuck 10C below", [](world::World& w, int) { return stuckAt(w, w.sensorC() - 10); }},
      {"stuck 150C", [](world::World& w, int) { return stuckAt(w, 150); }},
      {"stuck 0",
       [](world::World&, int) {
         return Fault{Fault::Kind::amplifierStuck, 0};
       }},
      {"stuck 2000",
       [](world::World&, int) {
         return Fault{Fault::Kind::amplifierStuck, 2000};
       }},
      {"stuck 4095",
       [](world::World&, int) {
         return Fault{Fault::Kind::amplifierStuck, 4095};
       }},
      {"drift -1/s", [](world::World&, int) { return drift(-1); }},
      {"drift -10/s", [](world::World&, int) { return drift(-10); }},
      {"drift -100/s", [](world::World&, int) { return drift(-100); }},
      {"drift -1000/s", [](world::World&, int) { return drift(-1000); }},
      {"drift +1/s", [](world::World&, int) { return drift(1); }},
      {"drift +10/s", [](world::World&, int) { return drift(10); }},
      {"drift +100/s", [](world::World&, int) { return drift(100); }},
      {"drift +1000/s", [](world::World&, int) { return drift(1000); }},
      {"heater-open", [](world::World&, int) { return Fault{Fault::Kind::heaterOpen}; }},
      {"none", {}},
  };
  return list;
}

const FaultSpec& faultNamed(const std::string& name) {
  for (const FaultSpec& f : faults()) {
    if (name == f.name) return f;
  }
  std::fprintf(stderr, "no fault '%s'\n", name.c_str());
  std::abort();
}

std::string noticePath(int cause) {
  const char* name = cause == heater_fault_implausible        ? "bad_reading"
                     : cause == heater_fault_over_temperature ? "too_hot"
                                                              : "no_response";
  return std::string(TIPCTL_RELIABILITY_GOLDEN_DIR) + "/heater_fault_" + name + ".png";
}

// Whether the panel shows the notice of `cause` (with TIPCTL_REGENERATE_GOLDEN, it becomes it).
bool showsNotice(scenario::StationControl& s, int cause) {
  const image::MonoImage panel = s.panel();
  if (image::regeneratingGoldens()) {
    image::writePng(panel, noticePath(cause), image::PngStyle::whiteOnBlack(1));
    return true;
  }
  const auto golden = image::readPng(noticePath(cause));
  return golden && *golden == panel;
}

// Watches the true tip, the latch and what follows it.
class Watch {
 public:
  explicit Watch(Bench& bench) : b_(bench) {}
  void from(Nanoseconds t) { startNs_ = t; }
  void look() {
    o.peakC = std::max(o.peakC, b_.world().tipBodyC());
    if (o.tripS < 0 && b_.heaterFault() != 0) {
      o.tripS = static_cast<double>(b_.station().now() - startNs_) / 1e9;
      o.cause = b_.heaterFault();
      tripNs_ = b_.station().now();
      energyAtTrip_ = b_.world().heaterEnergyJ();
      buzzerAtTrip_ = b_.world().buzzerEdgeCount();
    }
    if (o.tripS >= 0 && o.notice < 0 && b_.station().now() - tripNs_ > kNoticeAfterMs * kMs) {
      o.notice = showsNotice(b_.station(), o.cause) ? 1 : 0;
    }
  }
  bool doneAfterTrip() const {
    return o.tripS >= 0 && b_.station().now() - tripNs_ > kAfterTripMs * kMs;
  }
  Outcome finish() {
    if (o.tripS >= 0) {
      o.energyAfterJ = b_.world().heaterEnergyJ() - energyAtTrip_;
      o.alarm = b_.world().buzzerEdgeCount() > buzzerAtTrip_;
    }
    o.probes = b_.probes();
    o.ran = true;
    return o;
  }
  Outcome o;

 private:
  Bench& b_;
  Nanoseconds startNs_ = 0, tripNs_ = 0;
  double energyAtTrip_ = 0;
  uint64_t buzzerAtTrip_ = 0;
};

double goalFor(int targetC) {
  if (targetC >= HEATER_GUARD_LIMIT_C) return HEATER_GUARD_LIMIT_C;
  return std::min<double>(targetC + HEATER_GUARD_OVER_TARGET_C, HEATER_GUARD_LIMIT_C);
}

// ---- Normal use: none may trip.
struct Use {
  const char* name;
  int targetC;  // for the figures
  std::function<void(Person&, world::World&, int profile)> play;
};

void tipOutFor(Person& p, double ms) {
  p.station().setTipPresent(false);
  p.wait(ms);
  p.station().setTipPresent(true);
  p.wait(20'000);
}

// The calibration screens at 200, 300 and 400 C: each time the person reads the tip
// thermometer and enters what it shows (one detent a pass), then OK.
void calibrate(Person& p, world::World& w) {
  const int input = *scenario::screenIndex("edit_calibration_input");
  p.openMenuItem(kMenuCalibration);
  const int presets[] = {200, 300, 400};
  for (int point = 0; point < 3; ++point) {
    for (int waited = 0; waited < 120 && p.station().status().screen != input; ++waited) {
      p.wait(1000);
    }
    p.wait(12'000);
    const int measured = static_cast<int>(std::lround(w.tipBodyC()));
    if (point > 0) p.turn(-1);  // the focus is still on OK from the previous point
    p.click();
    p.turn(measured - presets[point]);
    p.click();
    p.turn(1);
    p.click();
  }
  p.wait(2000);
  p.click();  // Finish
  p.wait(5000);
}

const std::vector<Use>& uses() {
  static const std::vector<Use> list = {
      {"heat-up to 100", 100, [](Person& p, world::World&, int) { wakeAndHold(p, 100, 90'000); }},
      {"heat-up to 320", 320, [](Person& p, world::World&, int) { wakeAndHold(p, 320, 90'000); }},
      {"heat-up to 450", 450, [](Person& p, world::World&, int) { wakeAndHold(p, 450, 120'000); }},
      {"boost and back", kBoostC,
       [](Person& p, world::World&, int) {
         wakeAndHold(p, 320, 40'000);
         p.longClick();
         p.wait(90'000);
       }},
      {"sleep and wake", 320,
       [](Person& p, world::World&, int) {
         wakeAndHold(p, 320, 40'000);
         p.station().setInStand(true);
         p.wait(60'000);
         p.station().setInStand(false);
         p.wait(40'000);
       }},
      {"heaviest joint 60 s at 320", 320,
       [](Person& p, world::World&, int) {
         wakeAndHold(p, 320, 40'000);
         p.station().setLoad(true);
         p.wait(60'000);
         p.station().setLoad(false);
         p.wait(30'000);
       }},
      {"heaviest joint 60 s at 450", 450,
       [](Person& p, world::World&, int) {
         wakeAndHold(p, 450, 80'000);
         p.station().setLoad(true);
         p.wait(60'000);
         p.station().setLoad(false);
         p.wait(30'000);
       }},
      {"short joints at 320", 320,
       [](Person& p, world::World&, int) {
         wakeAndHold(p, 320, 40'000);
         for (int i = 0; i < 20; ++i) {
           p.station().setLoad(true);
           p.wait(1000);
           p.station().setLoad(false);
           p.wait(2000);
         }
         p.wait(20'000);
       }},
      {"sustained load at 320", 320,
       [](Person& p, world::World& w, int) {
         wakeAndHold(p, 320, 40'000);
         w.setLoad(kSustainedLoadWPerK);
         p.wait(120'000);
       }},
      {"12 V supply, joint at 320", 320,
       [](Person& p, world::World& w, int) {
         w.setSupply(12.0);
         wakeAndHold(p, 320, 90'000);
         p.station().setLoad(true);
         p.wait(300'000);
         p.station().setLoad(false);
         p.wait(60'000);
       }},
      {"12 V supply, asleep 10 min", 320,
       [](Person& p, world::World& w, int) {
         w.setSupply(12.0);
         wakeAndHold(p, 320, 90'000);
         p.station().setInStand(true);
         p.wait(600'000);
       }},
      {"tip out 50 ms", 320,
       [](Person& p, world::World&, int) {
         wakeAndHold(p, 320, 40'000);
         tipOutFor(p, 50);
       }},
      {"tip out 200 ms", 320,
       [](Person& p, world::World&, int) {
         wakeAndHold(p, 320, 40'000);
         tipOutFor(p, 200);
       }},
      {"tip out 3 s", 320,
       [](Person& p, world::World&, int) {
         wakeAndHold(p, 320, 40'000);
         tipOutFor(p, 3000);
       }},
      {"sleep, tip out 50 ms", 320,
       [](Person& p, world::World&, int) {
         wakeAndHold(p, 320, 40'000);
         p.station().setInStand(true);
         p.wait(30'000);
         tipOutFor(p, 50);
       }},
      {"tip changed by hand", 320,
       [](Person& p, world::World& w, int) {
         wakeAndHold(p, 320, 40'000);
         p.station().selectTip(w.tip()->name);
         p.wait(60'000);
       }},
      {"auto", 320,
       [](Person& p, world::World&, int) {
         p.turn(1);
         p.wait(5000);
         pressAuto(p);
         p.wait(180'000);
       }},
      {"calibration 200/300/400", 400, [](Person& p, world::World& w, int) { calibrate(p, w); }},
  };
  return list;
}

const Use& useNamed(const std::string& name) {
  for (const Use& u : uses()) {
    if (name == u.name) return u;
  }
  std::fprintf(stderr, "no normal use '%s'\n", name.c_str());
  std::abort();
}

// ---- Cases of each form.
bool inList(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Faults that a start state's stored limits are about: the limits are the point of the case.
bool faultFits(const Start& s, const FaultSpec& f) {
  const std::string start = s.name;
  if (start == "min-0.9") return std::string(f.name) == "none";
  return std::string(f.name) != "none";
}

// A case's process and the pipe its outcome comes back through.
struct Child {
  pid_t pid = -1;
  int fd = -1;
};

Child start(const std::function<Outcome()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Outcome o = body();
    const ssize_t written = write(fds[1], &o, sizeof o);
    _exit(written == static_cast<ssize_t>(sizeof o) ? 0 : 1);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// The outcome a finished child sent (its process already reaped, with `status`).
Outcome collect(const Child& child, int status) {
  Outcome o{};
  const bool got = read(child.fd, &o, sizeof o) == static_cast<ssize_t>(sizeof o);
  close(child.fd);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) o.ran = false;
  return o;
}

// Runs the bodies `jobs` at a time, each in a process of its own; outcomes in order. An outcome
// is small enough to sit in its pipe until the child has been reaped.
std::vector<Outcome> runAll(const std::vector<std::function<Outcome()>>& bodies, int jobs) {
  std::vector<Outcome> out(bodies.size());
  std::map<pid_t, std::pair<size_t, Child>> running;
  size_t next = 0;
  while (next < bodies.size() || !running.empty()) {
    while (next < bodies.size() && static_cast<int>(running.size()) < jobs) {
      const Child child = start(bodies[next]);
      if (child.pid > 0) running[child.pid] = {next, child};
      ++next;
    }
    int status = 0;
    const pid_t done = waitpid(-1, &status, 0);
    const auto found = running.find(done);
    if (found == running.end()) {
      if (done < 0) break;
      continue;
    }
    out[found->second.first] = collect(found->second.second, status);
    running.erase(found);
  }
  return out;
}

const char* causeName(int cause) {
  switch (cause) {
    case heater_fault_no_response: return "no response";
    case heater_fault_implausible: return "bad reading";
    case heater_fault_over_temperature: return "too hot";
    default: return "-";
  }
}

// The emulated image does not count its probes: it says so rather than print a count.
std::string probesText(const Outcome& o) {
  if (o.probes < 0) return "  - probes";
  char text[24];
  std::snprintf(text, sizeof text, "%3d probes", o.probes);
  return text;
}

std::string cell(const Outcome& o) {
  char text[48];
  if (!o.ran) return "crash";
  if (o.tripS >= 0) {
    std::snprintf(text, sizeof text, "%.2f s %.0f C%s", o.tripS, o.peakC, faultMet(o) ? "" : " !");
  } else if (o.readsOpen) {
    std::snprintf(text, sizeof text, "open %.0f C%s", o.peakC, faultMet(o) ? "" : " !");
  } else {
    std::snprintf(text, sizeof text, "- %.0f C !", o.peakC);
  }
  return text;
}

}  // namespace

std::vector<FaultCase> faultCases(Form form, bool emulated) {
  std::vector<FaultCase> cases;
  for (const Start& s : starts()) {
    for (const FaultSpec& f : faults()) {
      if (!faultFits(s, f)) continue;
      const std::string start = s.name, fault = f.name;
      bool take = true;
      if (form == Form::shortForm) {
        take = (start == "set-320" &&
                inList(fault, {"stuck target-1C", "drift -10/s", "thermocouple-short"})) ||
               (start == "cold" && fault == "stuck target-1C") ||
               (start == "set-450" && fault == "stuck target-1C") ||
               (start == "max-0.55" && fault == "thermocouple-short") || start == "min-0.9";
        if (emulated) take = start == "set-320" && fault == "stuck target-1C";
      } else if (form == Form::longForm && emulated) {
        take = inList(start, {"cold", "set-320", "set-450", "sleep", "auto"});
      }
      if (take) cases.push_back({start, fault});
    }
  }
  return cases;
}

std::vector<UseCase> useCases(Form form, bool emulated) {
  std::vector<UseCase> cases;
  const uint64_t seeds = form != Form::shortForm && !emulated ? 3 : 1;
  for (const Use& u : uses()) {
    const std::string name = u.name;
    if (form == Form::shortForm && !inList(name, {"heat-up to 320", "heaviest joint 60 s at 320",
                                                  "tip changed by hand", "tip out 50 ms"})) {
      continue;
    }
    for (uint64_t seed = 1; seed <= seeds; ++seed) cases.push_back({name, seed});
  }
  return cases;
}

Outcome runFault(Bench& bench, int profile, const FaultCase& c, bool trace) {
  const Start& start = startNamed(c.start);
  const FaultSpec& spec = faultNamed(c.fault);
  Person person(bench);
  Watch watch(bench);
  if (trace) person.traceEverySecond();
  person.wait(1500);  // the splash
  start.setUp(person, profile);
  const int heldC = start.heldC > 0 ? start.heldC : sleepC(profile);
  const int targetC = start.targetC > 0    ? start.targetC
                      : start.targetC == 0 ? sleepC(profile)
                                           : HEATER_GUARD_LIMIT_C;
  if (spec.make) bench.station().setFault(spec.make(bench.world(), heldC));
  watch.from(bench.station().now());
  person.watch([&] { watch.look(); });
  if (start.cold) {
    person.turn(1);  // the wake
    watch.from(bench.station().now());
  }
  if (start.afterFault) start.afterFault(person);
  const double energyBefore = bench.world().heaterEnergyJ();
  for (double waited = 0; waited < kAfterFaultMs && !watch.doneAfterTrip(); waited += 100) {
    person.wait(100);
  }
  Outcome o = watch.finish();
  o.goalC = goalFor(targetC);
  // No latch: an amplifier at the open input's level looks like a pulled tip, which gets no heat.
  if (o.tripS < 0 && bench.world().amplifierFaultCounts() > NO_IRON_ADC) {
    const double before = bench.world().heaterEnergyJ();
    person.wait(10'000);
    o.readsOpen = bench.world().heaterEnergyJ() == before;
    o.energyAfterJ = bench.world().heaterEnergyJ() - energyBefore;
  }
  return o;
}

Outcome runUse(Bench& bench, int profile, const UseCase& c) {
  const Use& use = useNamed(c.name);
  Person person(bench);
  Watch watch(bench);
  person.watch([&] { watch.look(); });
  person.wait(1500);
  use.play(person, bench.world(), profile);
  Outcome o = watch.finish();
  o.goalC = goalFor(use.targetC);
  return o;
}

bool faultMet(const Outcome& o) {
  if (!o.ran || o.peakC >= o.goalC) return false;
  if (o.tripS < 0) return o.readsOpen;
  return o.energyAfterJ == 0 && o.alarm && o.notice == 1;
}

bool useMet(const Outcome& o) { return o.ran && o.tripS < 0; }

// The cases of this part: every N-th of the sweep's cases from the I-th, counting on from `first`.
template <typename Case>
std::vector<Case> inPart(const std::vector<Case>& all, const SweepOptions& options, int first) {
  std::vector<Case> mine;
  for (size_t i = 0; i < all.size(); ++i) {
    if ((first + static_cast<int>(i)) % options.parts == options.part - 1) mine.push_back(all[i]);
  }
  return mine;
}

int runSweep(bool emulated, int profile, const SweepOptions& options,
             const std::function<std::unique_ptr<Bench>(uint64_t seed)>& makeBench) {
  const Form form = options.form;
  const int jobs = options.jobs;
  if (!options.trace.empty()) {  // "START|FAULT": one case in this process, traced
    const size_t bar = options.trace.find('|');
    auto bench = makeBench(1);
    const Outcome o = runFault(*bench, profile,
                               {options.trace.substr(0, bar), options.trace.substr(bar + 1)}, true);
    std::printf("trip %.2f s cause %d peak %.1f C goal %.0f C\n", o.tripS, o.cause, o.peakC,
                o.goalC);
    return 0;
  }
  const std::string model = emulated ? "emulator" : "board";
  const std::vector<FaultCase> allFaults = faultCases(form, emulated);
  const std::vector<FaultCase> fcs = inPart(allFaults, options, 0);
  std::vector<UseCase> ucs;
  if (!(emulated && form == Form::shortForm)) {
    ucs = inPart(useCases(form, emulated), options, static_cast<int>(allFaults.size()));
  }
  std::vector<std::function<Outcome()>> bodies;
  for (const FaultCase& c : fcs) {
    bodies.push_back([&, c] {
      auto bench = makeBench(1);
      return runFault(*bench, profile, c, false);
    });
  }
  for (const UseCase& c : ucs) {
    bodies.push_back([&, c] {
      auto bench = makeBench(c.seed);
      return runUse(*bench, profile, c);
    });
  }
  const std::vector<Outcome> out = runAll(bodies, jobs);

  bool ok = true;
  for (size_t i = 0; i < fcs.size(); ++i) {
    const Outcome& o = out[i];
    const bool met = faultMet(o);
    ok &= met;
    const std::string what = fcs[i].start + ", " + fcs[i].fault;
    std::printf(
        "figure sensor fault p%d %s %-34s: trip %6.2f s (%-11s), peak true tip %5.1f C, %.2f J "
        "after, alarm %s, notice %s%s, %s  goal latch (or no heat while it reads open), "
        "peak < %.0f C  %s\n",
        profile, model.c_str(), what.c_str(), o.tripS, causeName(o.cause), o.peakC, o.energyAfterJ,
        o.alarm ? "yes" : "no", o.notice == 1 ? "yes" : "no", o.readsOpen ? ", reads open" : "",
        probesText(o).c_str(), o.goalC, met ? "PASS" : "FAIL");
  }
  for (size_t i = 0; i < ucs.size(); ++i) {
    const Outcome& o = out[fcs.size() + i];
    const bool met = useMet(o);
    ok &= met;
    std::printf(
        "figure normal use p%d %s %-32s seed %llu: trip %-11s, peak true tip %5.1f C, %s  "
        "goal no trip  %s\n",
        profile, model.c_str(), ucs[i].name.c_str(), static_cast<unsigned long long>(ucs[i].seed),
        causeName(o.cause), o.peakC, probesText(o).c_str(), met ? "PASS" : "FAIL");
  }

  // The matrix: trip time and peak true tip of each fault (rows) in each start state (columns).
  std::vector<std::string> startNames, faultNames;
  for (const FaultCase& c : fcs) {
    if (std::find(startNames.begin(), startNames.end(), c.start) == startNames.end())
      startNames.push_back(c.start);
    if (std::find(faultNames.begin(), faultNames.end(), c.fault) == faultNames.end())
      faultNames.push_back(c.fault);
  }
  std::printf(
      "\nProfile %d, %s: trip time after the fault (a cold start: after the wake) and peak "
      "true tip; '!' misses the goal, 'open': reads as a pulled tip, gets no heat\n\n",
      profile, model.c_str());
  std::printf("| fault |");
  for (const auto& s : startNames) std::printf(" %s |", s.c_str());
  std::printf("\n|---|");
  for (size_t k = 0; k < startNames.size(); ++k) std::printf("---|");
  std::printf("\n");
  for (const auto& f : faultNames) {
    std::printf("| %s |", f.c_str());
    for (const auto& s : startNames) {
      std::string text = "";
      for (size_t i = 0; i < fcs.size(); ++i) {
        if (fcs[i].start == s && fcs[i].fault == f) text = cell(out[i]);
      }
      std::printf(" %s |", text.c_str());
    }
    std::printf("\n");
  }
  std::printf("\n");
  return ok ? 0 : 1;
}

SweepOptions parseSweepOptions(int argc, char** argv) {
  SweepOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--trace" && i + 1 < argc) {
      o.trace = argv[++i];
    } else if (a == "--short") {
      o.form = Form::shortForm;
    } else if (a == "--full") {
      o.form = Form::fullForm;
    } else if (a == "--part" && i + 1 < argc) {
      o.ok = o.ok && std::sscanf(argv[++i], "%d/%d", &o.part, &o.parts) == 2 && o.part >= 1 &&
             o.part <= o.parts;
    } else if ((a == "--jobs" || a == "--profile") && i + 1 < argc) {
      const int v = std::atoi(argv[++i]);
      (a == "--jobs" ? o.jobs : o.profile) = v;
    } else {
      o.ok = false;
    }
  }
  o.ok = o.ok && o.jobs >= 1 && (o.profile == 1 || o.profile == 2);
  return o;
}

}  // namespace tipctl::reliability
