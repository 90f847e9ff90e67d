// The screens end to end on the virtual station: the person at the bench.
#include "station_ui.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "oled.h"
#include "pid.h"
#include "splash.h"

namespace tipctl::screens_test {

namespace {
// Long enough for the knob's edges to finish and a user-interface pass (every 201 ms) to take
// the event, short enough that nothing times out meanwhile.
constexpr double kSettleMs = 260;
constexpr double kClickHoldMs = 300;
constexpr double kLongClickHoldMs = 1300;
constexpr double kSplashAndMarginMs = 1500;
}  // namespace

void StationUi::bootToMain() {
  station.boot();
  station.runForMs(kSplashAndMarginMs);
  // A repaired record keeps the splash screen up longer, with its notice.
  if (oled_currentScreenIndex() == screen_splash) {
    ASSERT_TRUE(station.runUntil([] { return oled_currentScreenIndex() == screen_main; },
                                 SPLASH_NOTICE_TIMEOUT));
    station.runForMs(kSplashAndMarginMs - SPLASH_TIMEOUT);
  }
}

void StationUi::turn(int detents) {
  const int step = detents > 0 ? 1 : -1;
  for (int i = 0; i != detents; i += step) {
    station.turn(step);
    station.runForMs(kSettleMs);
  }
}

void StationUi::click() {
  station.press(kClickHoldMs);
  station.runForMs(kClickHoldMs + kSettleMs);
}

void StationUi::longClick() {
  station.press(kLongClickHoldMs);
  station.runForMs(kLongClickHoldMs + kSettleMs);
}

// The button is held a little before and well after the detent: the firmware reports a turn as
// pressed only if the button is still down at the pass that takes it.
void StationUi::pressTurn(int direction) {
  constexpr uint64_t kLeadNs = 100'000'000;
  constexpr uint64_t kTrailNs = 300'000'000;
  station.world().knob().pressAndTurn(direction > 0 ? 1 : -1, station.nowNs(), kLeadNs, kTrailNs);
  station.runForMs(2 * kSettleMs + 200);
}

void StationUi::openMenuItem(int down) {
  constexpr int kMenuItems = 7;
  pressTurn(+1);
  for (int i = 0; i < kMenuItems; i++) {
    station.turn(-1);  // the menu keeps its highlight: go to the top first (no wrap-around)
    station.runForMs(kSettleMs);
  }
  turn(down);
  click();
}

bool StationUi::waitForPanel(const std::function<bool()>& seen, double timeoutMs) {
  constexpr double kLookEveryMs = 200;
  for (double waited = 0; waited <= timeoutMs; waited += kLookEveryMs) {
    if (seen()) return true;
    station.runForMs(kLookEveryMs);
  }
  return seen();
}

std::map<std::string, std::string> StationUi::powerCycle() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("tipctl_") + info->test_suite_name() + "_" + info->name();
  for (char& ch : name) {
    if (ch == '/') ch = '_';
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()) + ".flash"))
          .string();
  std::map<std::string, std::string> restored;
  if (!station.saveFlash(path)) {
    ADD_FAILURE() << "cannot write " << path;
    return restored;
  }
  const std::string command = std::string(TIPCTL_REBOOT_PROBE) + " '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
  char line[256];
  while (out && std::fgets(line, sizeof(line), out.get()) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const auto eq = text.find('=');
    if (eq != std::string::npos) restored[text.substr(0, eq)] = text.substr(eq + 1);
  }
  std::filesystem::remove(path);
  return restored;
}

double proportionalGainInForce() {
  constexpr double kPercent = 100.0;
  return getPID_P() / (kPercent * getError());
}

}  // namespace tipctl::screens_test
