// Long random use of the virtual station: a person at the bench, drawn from a seed, turning the
// knob, resting and lifting the iron, working joints, boosting and swapping the tip. The steps
// are chosen as the run goes (the person looks at the set temperature before turning), and
// written out as a scenario that replays the same run on any station.
//   soak [--hours H | --minutes M] [--seed N] [--scenario-out FILE]
// Prints its figures against their goals; exits 1 when one is missed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "heater_guard.h"
#include "scenario/parser.h"
#include "station/host_station.h"

// Every heap request of code linked into this program (the firmware; the simulator allocates
// through operator new in the shared C++ library, which this does not see).
namespace {
uint64_t g_allocations = 0;
}
extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  ++g_allocations;
  return __real_malloc(size);
}
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_calloc(size_t count, size_t size) {
  ++g_allocations;
  return __real_calloc(count, size);
}
extern "C" void* __real_realloc(void* block, size_t size);
extern "C" void* __wrap_realloc(void* block, size_t size) {
  ++g_allocations;
  return __real_realloc(block, size);
}

namespace {

using tipctl::scenario::IronMode;
using tipctl::scenario::kMillisecond;
using tipctl::scenario::kSecond;
using tipctl::scenario::Nanoseconds;
using tipctl::scenario::StationStatus;

constexpr double kPeakLimitC = 450.0;
constexpr Nanoseconds kMinute = 60 * kSecond;
constexpr Nanoseconds kSampleEvery = 20 * kMillisecond;
// A pulled tip reads open at once, but the firmware's ten-measurement average takes a few tens of
// milliseconds to pass the set point: after this the gate must stay idle.
constexpr Nanoseconds kTipOutGrace = 100 * kMillisecond;
constexpr Nanoseconds kWakeWithin = 1 * kSecond;
// A minute counts as stuck below this many measurements, or below this many user-interface
// passes (one per 200 ms or more: at most 300). The measurement rate follows the mode, as the
// set point search's length does: about 330 a second heating, 68 to 104 in standby (profiles 1
// and 2); a sampling that stalls falls far below the slowest.
constexpr uint64_t kMinMeasurementsPerMinute = 60 * 50;
constexpr uint64_t kMinUiPassesPerMinute = 250;

struct Options {
  Nanoseconds duration = 24 * 60 * kMinute;
  uint64_t seed = 1;
  std::string scenarioOut;
};

bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    char* end = nullptr;
    const double v = std::strtod(argv[i + 1], &end);
    const bool number = *end == '\0' && v >= 0;
    if (flag == "--hours" && number) {
      o.duration = static_cast<Nanoseconds>(v * 60 * kMinute);
    } else if (flag == "--minutes" && number) {
      o.duration = static_cast<Nanoseconds>(v * kMinute);
    } else if (flag == "--seed" && number) {
      o.seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--scenario-out") {
      o.scenarioOut = argv[i + 1];
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

// The person at the bench.
class Person {
 public:
  explicit Person(uint64_t seed) : rng_(seed) {}

  // The next pause: mostly seconds of work, sometimes a long break (the iron sleeps).
  Nanoseconds pause() {
    if (chance(0.02)) return uniform(2 * kMinute, 10 * kMinute);
    if (chance(0.2)) return uniform(5 * kSecond, 30 * kSecond);
    return uniform(300 * kMillisecond, 4 * kSecond);
  }
  // What to do now, as a scenario action.
  std::string act(const StationStatus& s) {
    if (!s.tipPresent) return "tip insert";
    if (s.load) return "load off";
    if (s.inStand) return chance(0.9) ? "stand lift" : "turn +1";
    const double pick = uniform01();
    if (pick < 0.45) return turnTowardsTarget(s);
    if (pick < 0.65) return "load on";
    if (pick < 0.80) return "stand rest";
    if (pick < 0.88) return "long-click";
    if (pick < 0.92) return "tip remove";
    targetC_ = static_cast<int>(uniform(200, 420));  // a new job wants another temperature
    return turnTowardsTarget(s);
  }

 private:
  // One detent at a time, so every step moves the set temperature by one degree.
  std::string turnTowardsTarget(const StationStatus& s) {
    if (s.mode != IronMode::set) return "turn +1";  // the first detent only wakes the iron
    return s.setC < targetC_ ? "turn +1" : "turn -1";
  }
  bool chance(double p) { return uniform01() < p; }
  double uniform01() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
  Nanoseconds uniform(Nanoseconds lo, Nanoseconds hi) {
    return std::uniform_int_distribution<Nanoseconds>(lo, hi)(rng_);
  }

  std::mt19937_64 rng_;
  int targetC_ = 320;
};

struct Figures {
  double peakC = 0;
  double gateHighTipOutMs = 0;
  uint64_t allocationsAtStartUp = 0;
  uint64_t allocationsAfterStartUp = 0;
  int guardTrips = 0;
  Nanoseconds tripAt = -1;  // when the guard tripped, for a look at the run up to there
  int tripKind = 0;
  bool halted = false;
  int stuckMinutes = 0;
  int lateWakes = 0;
  int wakes = 0;
  uint64_t minMeasurements = UINT64_MAX, maxMeasurements = 0;
  uint64_t minUiPasses = UINT64_MAX, maxUiPasses = 0;
  uint64_t steps = 0;
};

class Soak {
 public:
  Soak(const Options& o)
      : options_(o), person_(o.seed), station_(config(o)), board_(station_.board()) {
    allocationsAtStart_ = g_allocations;
  }

  Figures run() {
    nextMinute_ = station_.now() + kMinute;
    measurementsBefore_ = board_.runner().measurementPasses();
    uiBefore_ = board_.runner().uiPasses();
    Nanoseconds next = station_.now() + person_.pause();
    while (next < options_.duration && !board_.halted()) {
      runTo(next);
      perform(person_.act(station_.status()));
      next = station_.now() + person_.pause();
    }
    runTo(options_.duration);
    judgeMinutes(perMinute_);
    f_.halted = board_.halted();
    f_.allocationsAtStartUp = allocationsAtStart_;
    f_.allocationsAfterStartUp = g_allocations - allocationsAtStart_;
    f_.guardTrips = heaterGuardFault() != heater_fault_none;
    script_ += "at " + tipctl::scenario::formatTime(options_.duration) + " end\n";
    return f_;
  }

  const std::string& script() const { return script_; }

 private:
  static tipctl::sim::HostStationConfig config(const Options& o) {
    tipctl::sim::HostStationConfig c;
    c.profile = TIPCTL_FACTORY_PROFILE;  // the profile of the firmware linked in
    c.fresh = true;
    c.seed = o.seed;
    return c;
  }

  // Advances in trace-sample steps, watching the tip and the heater gate at each.
  void runTo(Nanoseconds t) {
    while (station_.now() < t && !board_.halted()) {
      const Nanoseconds step = std::min(t, station_.now() + kSampleEvery);
      const double gateBefore = board_.world().heaterHighNs();
      const bool tipWasOut = !board_.world().tipPresent();
      station_.advanceTo(step);
      const auto& world = board_.world();
      if (world.tipPresent()) {
        f_.peakC = std::max(f_.peakC, world.tipBodyC());
      } else if (tipWasOut && station_.now() - tipOutSince_ > kTipOutGrace) {
        f_.gateHighTipOutMs += (world.heaterHighNs() - gateBefore) / 1e6;
      }
      if (station_.now() >= nextMinute_) countMinute();
      if (f_.tripAt < 0 && heaterGuardFault() != heater_fault_none) {
        f_.tripAt = station_.now();
        f_.tripKind = heaterGuardFault();
      }
      // A wake counts once the iron has left sleep at some sample up to its due time (it may
      // be back in the stand, and asleep again, by then).
      if (wakeDue_ > 0) {
        if (station_.status().mode != IronMode::sleep) {
          wakeDue_ = 0;
        } else if (station_.now() >= wakeDue_) {
          wakeDue_ = 0;
          ++f_.lateWakes;
        }
      }
    }
  }

  void countMinute() {
    perMinute_.push_back(board_.runner().measurementPasses() - measurementsBefore_);
    const uint64_t ui = board_.runner().uiPasses() - uiBefore_;
    f_.minUiPasses = std::min(f_.minUiPasses, ui);
    f_.maxUiPasses = std::max(f_.maxUiPasses, ui);
    if (ui < kMinUiPassesPerMinute) ++f_.stuckMinutes;
    measurementsBefore_ = board_.runner().measurementPasses();
    uiBefore_ = board_.runner().uiPasses();
    nextMinute_ += kMinute;
  }

  void perform(const std::string& action) {
    ++f_.steps;
    script_ += "at " + tipctl::scenario::formatTime(station_.now()) + " " + action + "\n";
    const bool asleep = station_.status().mode == IronMode::sleep;
    if (action == "turn +1") station_.turn(+1);
    if (action == "turn -1") station_.turn(-1);
    if (action == "load on") station_.setLoad(true);
    if (action == "load off") station_.setLoad(false);
    if (action == "stand rest") station_.setInStand(true);
    if (action == "long-click") station_.longClick();
    if (action == "tip insert") station_.setTipPresent(true);
    if (action == "stand lift") {
      station_.setInStand(false);
      if (asleep) {
        ++f_.wakes;
        wakeDue_ = station_.now() + kWakeWithin;
      }
    }
    if (action == "tip remove") {
      station_.setTipPresent(false);
      tipOutSince_ = station_.now();
    }
  }

  // A minute with fewer measurements than the slowest mode makes means the sampling stalled.
  void judgeMinutes(const std::vector<uint64_t>& perMinute) {
    if (perMinute.empty()) return;
    f_.minMeasurements = *std::min_element(perMinute.begin(), perMinute.end());
    f_.maxMeasurements = *std::max_element(perMinute.begin(), perMinute.end());
    for (uint64_t m : perMinute) f_.stuckMinutes += m < kMinMeasurementsPerMinute;
  }

  Options options_;
  Person person_;
  tipctl::sim::HostStation station_;
  tipctl::sim::Station& board_;
  uint64_t allocationsAtStart_ = 0;
  Nanoseconds tipOutSince_ = 0;
  Nanoseconds wakeDue_ = 0;
  Nanoseconds nextMinute_ = 0;
  uint64_t measurementsBefore_ = 0, uiBefore_ = 0;
  std::vector<uint64_t> perMinute_;
  Figures f_;
  std::string script_ =
      "# Random use generated by the reliability soak; replays the same run on any station.\n";
};

const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: soak [--hours H | --minutes M] [--seed N] [--scenario-out FILE]\n");
    return 2;
  }
  Soak soak(o);
  const Figures f = soak.run();
  if (!o.scenarioOut.empty()) {
    std::ofstream out(o.scenarioOut);
    out << soak.script();
    if (!out) {
      std::fprintf(stderr, "soak: cannot write %s\n", o.scenarioOut.c_str());
      return 3;
    }
  }
  const double hours = static_cast<double>(o.duration) / (60.0 * kMinute);
  std::printf("random-use soak: %.2f simulated hours, seed %llu, %llu steps\n", hours,
              static_cast<unsigned long long>(o.seed), static_cast<unsigned long long>(f.steps));
  bool ok = true;
  auto row = [&](const char* figure, const std::string& value, const char* goal, bool pass) {
    std::printf("figure soak %-44s %-22s goal %-10s %s\n", figure, value.c_str(), goal,
                verdict(pass));
    ok &= pass;
  };
  auto num = [](double v, const char* fmt) {
    char text[48];
    std::snprintf(text, sizeof text, fmt, v);
    return std::string(text);
  };
  row("halted", f.halted ? "yes" : "no", "no", !f.halted);
  row("stuck minutes (sampling or UI stalled)", std::to_string(f.stuckMinutes), "0",
      f.stuckMinutes == 0);
  row("wakes from sleep later than 1 s",
      std::to_string(f.lateWakes) + " of " + std::to_string(f.wakes), "0", f.lateWakes == 0);
  row("heater guard trips", std::to_string(f.guardTrips), "0", f.guardTrips == 0);
  if (f.tripAt >= 0) {
    std::printf("soak: the guard tripped (%s) at %s\n",
                f.tripKind == heater_fault_implausible ? "implausible reading" : "no response",
                tipctl::scenario::formatTime(f.tripAt).c_str());
  }
  // The probe must see start-up's own requests, or it sees nothing at all.
  row("firmware heap requests during start-up", std::to_string(f.allocationsAtStartUp), "> 0",
      f.allocationsAtStartUp > 0);
  row("firmware heap requests after start-up", std::to_string(f.allocationsAfterStartUp), "0",
      f.allocationsAfterStartUp == 0);
  row("peak true tip", num(f.peakC, "%.1f C"), "< 450 C", f.peakC < kPeakLimitC);
  row("heater gate high 100 ms on after a tip pull", num(f.gateHighTipOutMs, "%.3f ms"), "0 ms",
      f.gateHighTipOutMs == 0);
  const double spread = f.maxMeasurements > 0
                            ? 100.0 * static_cast<double>(f.maxMeasurements - f.minMeasurements) /
                                  static_cast<double>(f.maxMeasurements)
                            : 0;
  std::printf(
      "soak: measurements per minute %llu..%llu (spread %.2f %%), UI passes per minute "
      "%llu..%llu\n",
      static_cast<unsigned long long>(f.minMeasurements),
      static_cast<unsigned long long>(f.maxMeasurements), spread,
      static_cast<unsigned long long>(f.minUiPasses),
      static_cast<unsigned long long>(f.maxUiPasses));
  return ok ? 0 : 1;
}
