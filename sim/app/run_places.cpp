// Default pages and output folders of runs.
#include "run_places.h"

#include <cstdlib>

namespace tipctl::app {
namespace {

std::string pageFileName(int profile, const std::string& station_kind) {
  std::string name = "settings-p" + std::to_string(profile) + ".bin";
  return station_kind.empty() ? name : station_kind + "-" + name;
}

}  // namespace

std::filesystem::path defaultFlashPath(int profile, const std::string& station_kind) {
  std::filesystem::path base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    base = ".";
  }
  return base / "tipctl" / pageFileName(profile, station_kind);
}

std::filesystem::path defaultOutFolder(const std::string& station_kind, const std::string& name) {
  std::filesystem::path out = "out";
  if (!station_kind.empty()) out /= station_kind;
  return out / name;
}

PagePlan settingsPageFor(RunKind kind, const std::string& station_kind, int profile,
                         const std::filesystem::path& named_flash, bool fresh,
                         const std::filesystem::path& out) {
  if (!named_flash.empty()) return {named_flash, fresh};
  if (kind == RunKind::interactive && !fresh)
    return {defaultFlashPath(profile, station_kind), false};
  return {out / pageFileName(profile, ""), true};
}

}  // namespace tipctl::app
