// Hostile settings pages: random and mutated version-2 records (non-finite and huge doubles,
// counts and indices 0-255, calibration out of order, names without their terminator, extreme
// times and temperatures), each booted on the virtual station in a process of its own and
// driven through the menu's screens with random knob use for a few simulated seconds. Built
// with the sanitizers, any report ends the process and counts; in every build the controller's
// output must stay a number (start-up repairs what is out of range) and the heater must never be
// driven beyond its period.
//
//   hostile_pages [--pages N] [--first K] [--seconds T] [--seed S] [--jobs J]
//
// Pages K to K+N-1 of seed S (a page that fails is named by its number, to be run alone).
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "oled.h"
#include "pid.h"
#include "settings.h"
#include "splash.h"
#include "station/station.h"
#include "widgets.h"
#include "world/noise.h"

namespace {

using tipctl::sim::Station;
using tipctl::world::Noise;

// Exit codes of a page's process besides 0 (and a sanitizer's abort).
constexpr int kBadDriveExit = 3;
constexpr int kNotANumberExit = 4;  // the output was not a number, the heater stayed off

struct Options {
  uint32_t pages = 16;
  uint32_t first = 0;
  double seconds = 4;
  uint64_t seed = 1;
  uint32_t jobs = 1;
};

double hostileDouble(Noise& draw) {
  constexpr double kValues[] = {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                1e308,
                                -1e308,
                                5e-324,
                                1e19,
                                -1e19,
                                0.0};
  const uint64_t pick = draw.next() % (std::size(kValues) + 1);
  if (pick < std::size(kValues)) return kValues[pick];
  const uint64_t bits = draw.next();
  double any;
  std::memcpy(&any, &bits, sizeof any);
  return any;
}

uint16_t hostileU16(Noise& draw) {
  constexpr uint16_t kValues[] = {0, 1, 65535, 32768, 4095};
  const uint64_t pick = draw.next() % (std::size(kValues) + 1);
  return pick < std::size(kValues) ? kValues[pick] : static_cast<uint16_t>(draw.next());
}

// One field of the record changed to something a damaged or foreign page could hold.
void mutate(systemSettings_t& s, Noise& draw) {
  // Half the changes go to the selected tip (when it is a slot), whose tuning drives the heater.
  const uint64_t slot = draw.next() % (2 * MAX_TIPS);
  tipData& tip =
      s.ironTips[slot < MAX_TIPS || s.currentTip >= MAX_TIPS ? slot % MAX_TIPS : s.currentTip];
  double* gains[] = {&tip.PID.max, &tip.PID.min, &tip.PID.Kp, &tip.PID.Ki, &tip.PID.Kd};
  switch (draw.next() % 9) {
    case 0: *gains[draw.next() % std::size(gains)] = hostileDouble(draw); break;
    case 1: s.currentNumberOfTips = static_cast<uint8_t>(draw.next()); break;
    case 2: s.currentTip = static_cast<uint8_t>(draw.next()); break;
    case 3:
      tip.calADC_At_200 = hostileU16(draw);
      tip.calADC_At_300 = hostileU16(draw);
      tip.calADC_At_400 = hostileU16(draw);
      break;
    case 4:
      for (char& c : tip.name) c = static_cast<char>(1 + draw.next() % 255);  // no terminator
      break;
    case 5:
      s.sleep.sleepTime = hostileU16(draw);
      s.sleep.standbyTime = hostileU16(draw);
      s.boost.time = hostileU16(draw);
      break;
    case 6:
      s.setTemperature = hostileU16(draw);
      s.boost.temperature = hostileU16(draw);
      s.sleep.sleepTemperature = hostileU16(draw);
      break;
    case 7:
      tip.PID.maxI = static_cast<int16_t>(draw.next());
      tip.PID.minI = static_cast<int16_t>(draw.next());
      break;
    default: s.contrast = static_cast<uint8_t>(draw.next()); break;
  }
}

// Page `index`: every fourth one random bytes, the others the factory record with 1 to 12
// fields changed, one in four of them with a gain of the tip in use that is not a number;
// always version 2 and nothing after the record, as a firmware without the commit mark wrote it
// (such a page is taken before any backup, then repaired).
tipctl::world::FlashPage::Page hostilePage(const systemSettings_t& factory, uint64_t seed,
                                           uint32_t index) {
  Noise draw(seed * 0x9E3779B97F4A7C15ull + index);
  systemSettings_t record = factory;
  if (index % 4 == 0) {
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t k = 0; k < sizeof record; ++k) bytes[k] = static_cast<uint8_t>(draw.next());
  } else {
    const uint64_t changes = 1 + draw.next() % 12;
    for (uint64_t k = 0; k < changes; ++k) mutate(record, draw);
  }
  if (index % 4 == 1) {
    // A gain of the tip in use that is not a number: the controller's output is not either.
    tipData& tip = record.ironTips[record.currentTip < MAX_TIPS ? record.currentTip : 0];
    double* gains[] = {&tip.PID.Kp, &tip.PID.Ki, &tip.PID.Kd};
    *gains[draw.next() % std::size(gains)] = std::numeric_limits<double>::quiet_NaN();
  }
  record.version = SETTINGSVERSION;
  tipctl::world::FlashPage::Page page;
  page.fill(0xFF);
  std::memcpy(page.data(), &record, sizeof record);
  return page;
}

// The person at the bench: into the menu at one of its rows, then random knob use, lifting and
// resting the iron, for `seconds`.
void driveScreens(Station& station, Noise& draw, uint32_t menuRow, double seconds) {
  constexpr double kSettleMs = 260;
  station.runForMs(1500);  // past the splash screen; a repaired record keeps it up longer
  station.runUntil([] { return oled_currentScreenIndex() != screen_splash; },
                   SPLASH_NOTICE_TIMEOUT);
  station.pressAndTurn(+1);
  station.runForMs(3 * kSettleMs);
  for (int k = 0; k < 7; ++k) {
    station.turn(-1);
    station.runForMs(kSettleMs);
  }
  for (uint32_t k = 0; k < menuRow; ++k) {
    station.turn(+1);
    station.runForMs(kSettleMs);
  }
  station.press(300);
  station.runForMs(300 + kSettleMs);
  const double endMs = station.nowMs() + seconds * 1000;
  bool inHand = true;
  while (station.nowMs() < endMs) {
    const uint64_t action = draw.next() % 8;
    const int detents = 1 + static_cast<int>(draw.next() % 3);
    const int direction = draw.next() % 2 ? 1 : -1;
    if (action < 3) {
      station.turn(direction * detents);
      station.runForMs(kSettleMs);
    } else if (action < 5) {
      station.press(300);
      station.runForMs(300 + kSettleMs);
    } else if (action == 5) {
      station.press(1300);
      station.runForMs(1300 + kSettleMs);
    } else if (action == 6) {
      station.pressAndTurn(direction);
      station.runForMs(3 * kSettleMs);
    } else {
      inHand = !inHand;
      station.setInHand(inHand);
      station.runForMs(500);
    }
  }
}

// The child: boots over the page and checks the heater after every measurement.
int bootAndDrive(const tipctl::world::FlashPage::Page& page, const Options& options,
                 uint32_t index) {
  tipctl::sim::StationConfig config =
      tipctl::sim::StationConfig::forProfile(TIPCTL_FACTORY_PROFILE);
  Station station(config);
  station.flash().image() = page;
  bool badDrive = false, nonFinite = false;
  // The output is read in percent, where a finite output beyond a hundredth of the largest
  // double shows as infinite too; a NaN is a NaN either way. While AUTO runs the relay tuner
  // drives the heater and the controller's last output is left as it was. What the firmware
  // asked for is the compare it wrote: the one in effect follows at the next PWM period.
  station.traceMeasurements([&](const tipctl::sim::TraceSample& s) {
    const bool driven = s.heaterRunning && station.mcu().tim4().compareWritten(TIM_CHANNEL_3) > 0;
    const bool notANumber = isAutoTuneFinished() && std::isnan(getOutput());
    nonFinite = nonFinite || notANumber;
    if ((driven && notANumber) || s.heaterDuty > 1.0) badDrive = true;
  });
  station.boot();
  Noise draw(options.seed + index);
  driveScreens(station, draw, index % 7, options.seconds);
  if (badDrive) return kBadDriveExit;
  return nonFinite ? kNotANumberExit : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    if (option == "--pages")
      options.pages = static_cast<uint32_t>(std::strtoul(argv[k + 1], nullptr, 10));
    if (option == "--first")
      options.first = static_cast<uint32_t>(std::strtoul(argv[k + 1], nullptr, 10));
    if (option == "--seconds") options.seconds = std::strtod(argv[k + 1], nullptr);
    if (option == "--seed") options.seed = std::strtoull(argv[k + 1], nullptr, 10);
    if (option == "--jobs")
      options.jobs =
          std::max<uint32_t>(1, static_cast<uint32_t>(std::strtoul(argv[k + 1], nullptr, 10)));
  }
  std::memset(&systemSettings, 0xFF, sizeof systemSettings);
  resetSettings();
  const systemSettings_t factory = systemSettings;

  uint32_t reports = 0, badDrives = 0, notANumber = 0, next = 0, running = 0;
  auto reap = [&] {
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid <= 0) return;
    --running;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotANumberExit) {
      ++notANumber;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kBadDriveExit) {
      ++badDrives;
    } else {
      ++reports;
    }
  };
  while (next < options.pages || running > 0) {
    if (next < options.pages && running < options.jobs) {
      const uint32_t index = options.first + next++;
      const auto page = hostilePage(factory, options.seed, index);
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        const int code = bootAndDrive(page, options, index);
        if (code == kBadDriveExit)
          std::printf("  page %u (seed %llu): heater driven from a NaN output\n", index,
                      static_cast<unsigned long long>(options.seed));
        if (code == kNotANumberExit)
          std::printf("  page %u (seed %llu): controller output not a number\n", index,
                      static_cast<unsigned long long>(options.seed));
        std::fflush(nullptr);
        _exit(code);
      }
      ++running;
      continue;
    }
    reap();
  }
  const bool met = reports == 0 && badDrives == 0 && notANumber == 0;
  std::printf(
      "hostile pages: %u pages, %.1f s each: sanitizer reports or crashes %u, heater driven from "
      "a NaN output %u, controller output not a number with the heater off %u "
      "(goal: 0, 0 and 0) %s\n",
      options.pages, options.seconds, reports, badDrives, notANumber, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
