// Where a run keeps its settings page and its outputs, so that runs do not change each other:
// the interactive station keeps one page between sessions, every headless run starts over a
// fresh page of its own, and each kind of station has its own page and folders.
#pragma once

#include <filesystem>
#include <string>

namespace tipctl::app {

enum class RunKind { interactive, headless };

struct PagePlan {
  std::filesystem::path flash;
  bool fresh = false;  // start over an erased page (then saved to flash)
};

// The kept page of the interactive station: $XDG_STATE_HOME/tipctl/settings-pN.bin, falling
// back to ~/.local/state/tipctl/; a station kind other than the virtual board ("" ) gets its own
// file beside it ("emu-settings-pN.bin").
std::filesystem::path defaultFlashPath(int profile, const std::string& stationKind = "");

// out/NAME for the virtual board, out/KIND/NAME for another kind of station.
std::filesystem::path defaultOutFolder(const std::string& stationKind, const std::string& name);

// A folder of its own for an interactive session: base/NNN (001, 002, ...), the number after the
// highest one already there, made here so that two sessions started at once never share one.
// Empty and why if it cannot be made.
std::filesystem::path claimSessionFolder(const std::filesystem::path& base, std::string& error);

// The page of a run. A page named with --flash is used as asked (--fresh erases it). Without
// one, a headless run uses a fresh page in its output folder, and so does an interactive
// session asked for --fresh: the kept page is never erased unless it was named.
PagePlan settingsPageFor(RunKind kind, const std::string& stationKind, int profile,
                         const std::filesystem::path& namedFlash, bool fresh,
                         const std::filesystem::path& out);

}  // namespace tipctl::app
