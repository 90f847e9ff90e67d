// Default pages and output folders of runs.
#include "run_places.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace tipctl::app {
namespace {

// With profile 2 and kind "emu" this gives "emu-settings-p2.bin"; an empty kind drops the prefix
// and its dash.
std::string pageFileName(int profile, const std::string& stationKind) {
  std::string name = "settings-p" + std::to_string(profile) + ".bin";
  return stationKind.empty() ? name : stationKind + "-" + name;
}

// The number a session folder's name stands for; 0 for any other name.
unsigned long sessionNumber(const std::string& name) {
  // Nine digits stay below the limit of even a 32-bit unsigned long, so stoul cannot throw for
  // range.
  constexpr size_t kMaxDigits = 9;
  const bool digits = !name.empty() && name.size() <= kMaxDigits &&
                      std::all_of(name.begin(), name.end(), [](char c) {
                        // isdigit is undefined for negative values, which a plain char may hold
                        // for non-ASCII bytes.
                        return std::isdigit(static_cast<unsigned char>(c));
                      });
  return digits ? std::stoul(name) : 0;
}

}  // namespace

std::filesystem::path claimSessionFolder(const std::filesystem::path& base, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  unsigned long highest = 0;
  if (!ec) {
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end;
         it.increment(ec)) {
      // Compared as numbers, so "1000" counts above "999"; files count as well as folders.
      highest = std::max(highest, sessionNumber(it->path().filename().string()));
    }
  }
  // A session started at the same moment may take the number first: then the next one.
  constexpr unsigned long kTries = 100;
  // An error from creating or listing base is still in ec here and skips the loop.
  for (unsigned long n = highest + 1; !ec && n <= highest + kTries; ++n) {
    char name[24];
    std::snprintf(name, sizeof name, "%03lu", n);
    // True only for the call that made the folder, which settles a race; an existing folder gives
    // false without an error, and the next number is tried.
    if (std::filesystem::create_directory(base / name, ec)) return base / name;
    if (ec == std::errc::file_exists) ec.clear();  // a file of that name
  }
  error = "cannot make a session folder in " + base.string() + ": " +
          (ec ? ec.message() : "every number tried was taken");
  return {};
}

std::filesystem::path defaultFlashPath(int profile, const std::string& stationKind) {
  std::filesystem::path base;
  // A relative or empty value is passed over in favour of HOME.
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
  // Also reached by an interactive run with fresh set; the kind is left out of the name, so out
  // must keep kinds apart.
  return {out / pageFileName(profile, ""), true};
}

}  // namespace tipctl::app
