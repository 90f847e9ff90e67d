// The firmware's settings restore over hostile pages: the input's first 2 KiB are the settings
// page and its backup page (missing bytes erased), the bytes after them a person's use of the
// station (one action a byte; without any, a walk through the menu). Each input boots the
// firmware on the virtual board in a process of its own (fresh_process.h), after the splash
// screen uses it for some seconds of simulated time, and requires that the heater is never
// driven while the controller's output is not a finite number, that the firmware never halts,
// and (under the sanitizers) that nothing reads or writes out of bounds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fresh_process.h"
#include "fuzz_check.h"
#include "pid.h"
#include "settings.h"
#include "station/station.h"

namespace {

using tipctl::sim::Station;
using tipctl::world::FlashPage;

// Exit codes of an input's process besides 0 (a sanitizer's report ends it with another).
constexpr int kBadDriveExit = 70;
constexpr int kHaltedExit = 71;
constexpr unsigned kTimeoutSeconds = 60;
constexpr size_t kMostActions = 32;
constexpr double kSettleMs = 260;  // past the next user-interface pass

// Into the menu, down its rows into the PID editor's fields, and out again by press-and-turn.
constexpr uint8_t kMenuWalk[] = {0x00, 0x06, 0x00, 0x00, 0x03, 0x00, 0x03, 0x08, 0x03, 0x06, 0x07};

// The controller's last output is not a finite number. It is read in percent, where a finite
// output beyond a hundredth of the largest double shows as infinite too; such an output lies
// only between limits that are not finite themselves.
bool outputNotFinite() {
  const double percent = getOutput();
  if (std::isnan(percent)) return true;
  return std::isinf(percent) && !(std::isfinite(currentPID.max) && std::isfinite(currentPID.min));
}

// One action of the person at the bench, from a byte: low three bits the action, the next two
// the detents, the next one the direction.
void act(Station& station, uint8_t byte, bool& inHand) {
  const int detents = 1 + ((byte >> 3) & 3);
  const int direction = (byte & 0x20) ? -1 : 1;
  switch (byte & 7) {
    case 0:
    case 1:
    case 2:
      station.turn(direction * detents);
      station.runForMs(kSettleMs);
      break;
    case 3:
    case 4:
      station.press(300);
      station.runForMs(300 + kSettleMs);
      break;
    case 5:
      station.press(1300);
      station.runForMs(1300 + kSettleMs);
      break;
    case 6:
      station.pressAndTurn(direction);
      station.runForMs(3 * kSettleMs);
      break;
    default:
      inHand = !inHand;
      station.setInHand(inHand);
      station.runForMs(500);
      break;
  }
}

int bootAndUse(const FlashPage& pages, const std::vector<uint8_t>& use) {
  Station station(tipctl::sim::StationConfig::forProfile(TIPCTL_FACTORY_PROFILE));
  station.flash().image() = pages.image();
  station.flash().backupImage() = pages.backupImage();
  bool badDrive = false;
  // What the firmware asked for is the compare it wrote (the one in effect follows at the next
  // PWM period). While AUTO runs, the relay tuner drives the heater and the controller's last
  // output is left as it was.
  station.traceMeasurements([&](const tipctl::sim::TraceSample& s) {
    const auto& pwm = station.mcu().tim4();
    const uint32_t compare = pwm.compareWritten(TIM_CHANNEL_3);
    const bool driven = s.heaterRunning && compare > 0;
    if ((driven && isAutoTuneFinished() && outputNotFinite()) || compare > pwm.periodCounts()) {
      badDrive = true;
    }
  });
  station.boot();
  station.runForMs(1500);  // past the splash screen
  bool inHand = true;
  for (uint8_t byte : use) {
    if (station.halted()) break;
    act(station, byte, inHand);
  }
  station.runForMs(1000);
  if (station.halted()) {
    const auto& halt = station.halt();
    std::fprintf(stderr, "the firmware halted at %s:%d\n", halt ? halt->file.c_str() : "?",
                 halt ? halt->line : 0);
    return kHaltedExit;
  }
  return badDrive ? kBadDriveExit : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FlashPage pages;
  const size_t pageBytes = std::min<size_t>(size, FlashPage::kAreaSize);
  std::copy(data, data + std::min<size_t>(pageBytes, FlashPage::kSize), pages.image().begin());
  if (pageBytes > FlashPage::kSize) {
    std::copy(data + FlashPage::kSize, data + pageBytes, pages.backupImage().begin());
  }
  std::vector<uint8_t> use(data + pageBytes, data + std::min(size, pageBytes + kMostActions));
  if (use.empty()) use.assign(std::begin(kMenuWalk), std::end(kMenuWalk));

  const int code =
      tipctl::fuzz::inFreshProcess([&] { return bootAndUse(pages, use); }, kTimeoutSeconds);
  if (code == kBadDriveExit) {
    tipctl::fuzz::fault("the heater was driven while the controller's output was not finite");
  }
  if (code == kHaltedExit) tipctl::fuzz::fault("the firmware halted");
  if (code != 0) {
    tipctl::fuzz::fault("the input's process ended with status " + std::to_string(code) +
                        "; its report is above");
  }
  return 0;
}
