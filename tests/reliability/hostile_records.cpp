// Committed settings pages whose checksum is right and whose values are out of range, each record
// otherwise the factory one, booted on the virtual board and on the emulated real image: whether
// the station says it repaired its settings, what it stored, and how hot the tip got while it
// heated to the target (the wake, then 45 s or --seconds; the boost case boosts after the wake).
// Prints one row per page; exits 1 when a sound page showed the notice, or a page the station
// must repair was not repaired, was stored unrepaired, or heated the tip past its target.
//
//   hostile_records [--model board|emu] [--elf IMAGE] [--jobs J] [--seconds S]
//
// Each run is a process of its own (the board's firmware keeps its state in statics).
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "emu/emu_station.h"
#include "panel_text.h"
#include "settings.h"
#include "station/host_station.h"
#include "station/station.h"

namespace {

namespace scenario = tipctl::scenario;
using scenario::kMillisecond;
using scenario::kSecond;

// The tip may run this far above the active target (the factory tuning's overshoot, with the
// simulated tip's true curve against its stored calibration).
constexpr double kMarginC = 10.0;
constexpr scenario::Nanoseconds kNoticeLookAt = 1500 * kMillisecond;
constexpr scenario::Nanoseconds kWakeAt = 4 * kSecond;
constexpr scenario::Nanoseconds kLookEvery = 50 * kMillisecond;

struct Case {
  const char* stored;                            // what the page holds
  std::function<void(systemSettings_t&)> spoil;  // applied to the factory record
  bool mustRepair;     // else the station must take the page as it is, without a notice
  bool boost;          // long click after the wake
  bool shortedSensor;  // thermocouple shorted from power-up
  std::function<bool(const systemSettings_t&)> repaired;  // the stored record after the run
};

// The factory set and boost temperatures: the targets of a repaired record.
constexpr int kSetC = 320;
constexpr int kBoostC = 400;

tipData& tipInUse(systemSettings_t& s) { return s.ironTips[s.currentTip]; }
const tipData& tipInUse(const systemSettings_t& s) { return s.ironTips[s.currentTip]; }

void setCalibration(systemSettings_t& s, uint16_t c200, uint16_t c300, uint16_t c400) {
  tipData& tip = tipInUse(s);
  tip.calADC_At_200 = c200;
  tip.calADC_At_300 = c300;
  tip.calADC_At_400 = c400;
}

bool calibrationRises(const systemSettings_t& s) {
  const tipData& tip = tipInUse(s);
  return tip.calADC_At_200 < tip.calADC_At_300 && tip.calADC_At_300 < tip.calADC_At_400 &&
         tip.calADC_At_400 <= 4095;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"factory record", [](systemSettings_t&) {}, false, false, false, nullptr},
      {"PID output maximum 0.55, thermocouple shorted",
       [](systemSettings_t& s) { tipInUse(s).PID.max = 0.55; }, false, false, true, nullptr},
      {"PID output minimum 0.9", [](systemSettings_t& s) { tipInUse(s).PID.min = 0.9; }, true,
       false, false, [](const systemSettings_t& s) { return tipInUse(s).PID.min == 0.0; }},
      {"calibration points all 65535",
       [](systemSettings_t& s) { setCalibration(s, 65535, 65535, 65535); }, true, false, false,
       calibrationRises},
      {"calibration points all 0", [](systemSettings_t& s) { setCalibration(s, 0, 0, 0); }, true,
       false, false, calibrationRises},
      {"calibration points descending",
       [](systemSettings_t& s) {
         const tipData t = tipInUse(s);
         setCalibration(s, t.calADC_At_400, t.calADC_At_300, t.calADC_At_200);
       },
       true, false, false, calibrationRises},
      {"set temperature 65535", [](systemSettings_t& s) { s.setTemperature = 65535; }, true, false,
       false, [](const systemSettings_t& s) { return s.setTemperature <= 450; }},
      {"boost temperature 65535, boosting",
       [](systemSettings_t& s) { s.boost.temperature = 65535; }, true, true, false,
       [](const systemSettings_t& s) { return s.boost.temperature <= 450; }},
  };
  return all;
}

struct Options {
  std::string model = "board";
  std::string elf;
  uint32_t jobs = 1;
  double seconds = 45;  // of heating after the wake
};

// What one run saw; passed back from its process.
struct Outcome {
  bool ran = false;
  bool notice = false;       // the splash screen said the settings were repaired
  bool heaterOff = false;    // the heater fault notice at the end
  bool storedSound = false;  // the page after the run holds the repaired value
  double peakC = 0;          // hottest true tip after the wake
  int maxReadingC = 0;
  int targetC = 0;  // the active target when the tip was hottest
};

using Page = std::vector<uint8_t>;

Page readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Page(std::istreambuf_iterator<char>(in), {});
}

// A child process that sends back one T through a pipe.
struct Child {
  pid_t pid;
  int fd;
};

template <typename T>
Child startChild(const std::function<T()>& body) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const T result = body();
    const bool sent = write(fds[1], &result, sizeof result) == sizeof result;
    std::fflush(nullptr);
    _exit(sent ? 0 : 2);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// What the child sent, or a T{} if it sent nothing.
template <typename T>
T finishChild(const Child& child) {
  T result{};
  if (read(child.fd, &result, sizeof result) != sizeof result) result = T{};
  close(child.fd);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return result;
}

// The page (settings page, then backup page) that the firmware's own store writes for the
// factory record changed by `spoil`: a correct commit mark over out-of-range values.
bool writeHostilePage(const Case& c, const std::string& path) {
  struct Done {
    bool ok;
  };
  const Child child = startChild<Done>([&] {
    tipctl::sim::Station station(tipctl::sim::StationConfig::forProfile(TIPCTL_FACTORY_PROFILE));
    station.boot();  // an erased page: start-up stores the factory record
    c.spoil(systemSettings);
    saveSettings();
    return Done{station.saveFlash(path)};
  });
  return finishChild<Done>(child).ok;
}

std::unique_ptr<scenario::StationControl> makeStation(const Options& o, const std::string& page) {
  if (o.model == "emu") {
    tipctl::emu::EmuStationConfig c;
    c.profile = TIPCTL_FACTORY_PROFILE;
    c.elf = o.elf;
    c.flashFile = page;
    return std::make_unique<tipctl::emu::EmuStation>(c);
  }
  tipctl::sim::HostStationConfig c;
  c.profile = TIPCTL_FACTORY_PROFILE;
  c.flashFile = page;
  return std::make_unique<tipctl::sim::HostStation>(c);
}

bool showsNotice(const tipctl::image::MonoImage& panel) {
  return tipctl::screens_test::showsText(panel, 13, 3, FONT_6X8, "SETTINGS REPAIRED");
}
bool showsHeaterOff(const tipctl::image::MonoImage& panel) {
  return tipctl::screens_test::showsText(panel, 4, 2, FONT_12X20, "HEATER OFF");
}

Outcome run(const Options& o, const Case& c, const std::string& page) {
  auto station = makeStation(o, page);
  Outcome out;
  if (c.shortedSensor) station->setFault({scenario::Fault::Kind::thermocoupleShort, 0});
  station->advanceTo(kNoticeLookAt);
  out.notice = showsNotice(station->panel());
  station->advanceTo(kWakeAt);
  station->turn(+1);
  if (c.boost) {
    station->advanceTo(kWakeAt + 500 * kMillisecond);
    station->longClick();
  }
  const auto heatFor = static_cast<scenario::Nanoseconds>(o.seconds * kSecond);
  for (scenario::Nanoseconds t = kWakeAt; t <= kWakeAt + heatFor; t += kLookEvery) {
    station->advanceTo(t);
    const scenario::StationStatus look = station->status();
    if (look.trueTipC > out.peakC) {
      out.peakC = look.trueTipC;
      out.targetC = look.setC;
    }
    out.maxReadingC = std::max(out.maxReadingC, look.readingC);
  }
  out.heaterOff = showsHeaterOff(station->panel());
  station->finish();
  station.reset();
  const Page after = readFile(page);
  if (after.size() >= sizeof(systemSettings_t) && c.repaired) {
    systemSettings_t stored;
    std::memcpy(&stored, after.data(), sizeof stored);
    out.storedSound = c.repaired(stored);
  }
  out.ran = true;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    if (option == "--model") o.model = argv[k + 1];
    if (option == "--elf") o.elf = argv[k + 1];
    if (option == "--jobs") o.jobs = std::max(1, std::atoi(argv[k + 1]));
    if (option == "--seconds") o.seconds = std::strtod(argv[k + 1], nullptr);
  }
  if (o.model == "emu") {
    if (o.elf.empty()) o.elf = tipctl::emu::defaultImagePath(TIPCTL_FACTORY_PROFILE);
    if (!std::filesystem::exists(o.elf)) {
      std::printf("hostile records, emulated chip: no image at %s (make firmware)\n",
                  o.elf.c_str());
      return 77;
    }
  }
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("tipctl_hostile_records_" + std::to_string(getpid())))
                              .string();
  std::filesystem::create_directories(dir);

  const std::vector<Case>& all = cases();
  std::vector<Outcome> outcomes(all.size());
  struct Running {
    Child child;
    size_t index;
  };
  std::vector<Running> running;
  auto collect = [&] {
    outcomes[running.front().index] = finishChild<Outcome>(running.front().child);
    running.erase(running.begin());
  };
  for (size_t i = 0; i < all.size(); ++i) {
    if (running.size() >= o.jobs) collect();
    const std::string page = dir + "/page" + std::to_string(i) + ".bin";
    if (!writeHostilePage(all[i], page)) continue;
    running.push_back({startChild<Outcome>([&] { return run(o, all[i], page); }), i});
  }
  while (!running.empty()) collect();
  std::filesystem::remove_all(dir);

  const char* model = o.model == "emu" ? "emulated chip" : "virtual board";
  std::printf(
      "hostile records, %s, profile %d (goal: a sound page boots without a notice; an "
      "out-of-range one says so, stores the repair and heats no more than %.0f C past "
      "the factory target, %d C or boosting %d C)\n",
      model, TIPCTL_FACTORY_PROFILE, kMarginC, kSetC, kBoostC);
  std::printf(
      "| stored value | notice | stored after the run | peak true tip (target then) | "
      "highest reading | heater fault | met |\n|---|---|---|---|---|---|---|\n");
  bool allMet = true;
  for (size_t i = 0; i < all.size(); ++i) {
    const Case& c = all[i];
    const Outcome& r = outcomes[i];
    const int goalC = c.boost ? kBoostC : kSetC;
    const bool met = r.ran && (c.mustRepair ? r.notice && r.storedSound && !r.heaterOff &&
                                                  r.peakC <= goalC + kMarginC
                                            : !r.notice);
    allMet = allMet && met;
    std::printf("| %s | %s | %s | %.0f C (%d C) | %d C | %s | %s |\n", c.stored,
                r.notice ? "yes" : "no",
                !c.repaired ? "as it was" : (r.storedSound ? "repaired" : "as it was"), r.peakC,
                r.targetC, r.maxReadingC, r.heaterOff ? "latched" : "none",
                !r.ran ? "FAILED TO RUN" : (met ? "yes" : "NO"));
  }
  std::printf("hostile records, %s: %s\n", model, allMet ? "met" : "MISSED");
  return allMet ? 0 : 1;
}
