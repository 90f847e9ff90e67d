// Flash wear of a day at the bench on the virtual station: the person's actions that end in a
// settings save, each done the way the screens take it, counted in erases of each page. Idle
// time erases nothing, so the day is the sequence of its actions, not its hours.
//
//   flash_wear [--set-changes N] [--tip-changes N] [--unchanged-saves N]
//
// Defaults, a working day: 30 changes of the set temperature, 6 tip changes on the main
// screen, a visit of the display editor left with SAVE and nothing changed (made from the main
// screen just after power-up; more visits repeat it).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "station/station.h"
#include "world/flash_page.h"

namespace {

using tipctl::sim::Station;
using tipctl::world::FlashPage;

// A user-interface pass (every 201 ms) must take each input on its own.
constexpr double kPassMs = 260;
constexpr double kClickMs = 300;
// The set temperature is saved 5 s after its last change.
constexpr double kSaveDelayMs = 5500;

void detents(Station& station, int count) {
  for (int k = 0; k < (count < 0 ? -count : count); ++k) {
    station.turn(count < 0 ? -1 : 1);
    station.runForMs(kPassMs);
  }
}

void click(Station& station) {
  station.press(kClickMs);
  station.runForMs(kClickMs + kPassMs);
}

}  // namespace

int main(int argc, char** argv) {
  int setChanges = 30, tipChanges = 6, unchangedSaves = 1;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    const int value = std::atoi(argv[k + 1]);
    if (option == "--set-changes") setChanges = value;
    if (option == "--tip-changes") tipChanges = value;
    if (option == "--unchanged-saves") unchangedSaves = value;
  }
  Station station(tipctl::sim::StationConfig::forProfile(TIPCTL_FACTORY_PROFILE));
  station.boot();
  station.runForMs(1500);  // past the splash screen; the first boot stored the factory record
  FlashPage& flash = station.flash();
  const uint32_t settingsBefore = flash.eraseCountOf(FlashPage::kBaseAddress);
  const uint32_t backupBefore = flash.eraseCountOf(FlashPage::kBackupAddress);

  // From the main screen in standby: the display editor (second menu row), left with SAVE (its
  // second tab) untouched.
  for (int k = 0; k < unchangedSaves; ++k) {
    // The button held a little before the detent and well after it: the pass that takes the
    // turn must still see it down.
    station.world().knob().pressAndTurn(+1, station.nowNs(), 100'000'000, 300'000'000);
    station.runForMs(2 * kPassMs + 200);
    detents(station, -7);
    detents(station, 1);
    click(station);
    detents(station, 1);
    click(station);
    station.runForMs(1000);
  }
  detents(station, 1);  // into set mode
  for (int k = 0; k < setChanges; ++k) {
    detents(station, k % 2 == 0 ? 2 : -2);
    station.runForMs(kSaveDelayMs);
  }
  // The tip selector: from the set temperature (selected), one tab back past the mode selector.
  click(station);
  detents(station, -2);
  click(station);
  for (int k = 0; k < tipChanges; ++k) detents(station, k % 2 == 0 ? 1 : -1);
  click(station);
  const uint32_t settings = flash.eraseCountOf(FlashPage::kBaseAddress) - settingsBefore;
  const uint32_t backup = flash.eraseCountOf(FlashPage::kBackupAddress) - backupBefore;
  const uint32_t mostWorn = settings > backup ? settings : backup;
  std::printf(
      "flash wear, a day of %d set-temperature changes, %d tip changes, %d unchanged "
      "saves: erases of the settings page %u, of the backup page %u, in all %u",
      setChanges, tipChanges, unchangedSaves, settings, backup, settings + backup);
  if (mostWorn > 0) std::printf("; 10000 erases last %.0f such days", 10000.0 / mostWorn);
  std::printf("\n");
  return 0;
}
