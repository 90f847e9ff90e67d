// Default pages and output folders of runs.
#include "run_places.h"

#include <cstdlib>

namespace tipctl::app {
namespace {

// Works out paths from the profile, the station kind and the environment, and touches no file
// itself. settingsPageFor makes the choice for a run, and the file name carries the profile and,
// for the kept page, the kind: "emu" and 2 give emu-settings-p2.bin.
std::string pageFileName(int profile, const std::string& stationKind) {
  std::string name = "settings-p" + std::to_string(profile) + ".bin";
  return stationKind.empty() ? name : stationKind + "-" + name;
}

}  // namespace

std::filesystem::path defaultFlashPath(int profile, const std::string& stationKind) {
  std::filesystem::path base;
  // A relative XDG_STATE_HOME is ignored and HOME is tried next, so the kept page does not move
  // with the working directory.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    base = ".";
  }
  return base / "tipctl" / pageFileName(profile, stationKind);
}

std::filesystem::path defaultOutFolder(const std::string& stationKind, const std::string& name) {
  std::filesystem::path out = "out";
  if (!stationKind.empty()) out /= stationKind;
  return out / name;
}

PagePlan settingsPageFor(RunKind kind, const std::string& stationKind, int profile,
                         const std::filesystem::path& namedFlash, bool fresh,
                         const std::filesystem::path& out) {
  if (!namedFlash.empty()) return {namedFlash, fresh};
  if (kind == RunKind::interactive && !fresh)
    return {defaultFlashPath(profile, stationKind), false};
  // Reached by headless runs and by interactive ones asked for a fresh page.
  return {out / pageFileName(profile, ""), true};
}

}  // namespace tipctl::app
