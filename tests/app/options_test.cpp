// Where the settings page and the outputs of a run live by default.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/run_places.h"

namespace tipctl::app {
namespace {

// Checks the paths a run picks for its settings page and outputs, with tables of cases that set
// the environment and compare whole paths. The state folder comes from XDG_STATE_HOME when that is
// absolute and otherwise from .local/state under HOME. A station name such as emu becomes a prefix
// of the kept page's file name and a folder level of the outputs.
TEST(DefaultFlashPath, FollowsTheXdgStateDirectory) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* kind;
    const char* expected;
  };
  const Case cases[] = {
      {"/var/state", "/home/u", "", "/var/state/tipctl/settings-p2.bin"},
      {nullptr, "/home/u", "", "/home/u/.local/state/tipctl/settings-p2.bin"},
      {"", "/home/u", "", "/home/u/.local/state/tipctl/settings-p2.bin"},
      {"relative/state", "/home/u", "", "/home/u/.local/state/tipctl/settings-p2.bin"},  // ignored
      {"/var/state", "/home/u", "emu", "/var/state/tipctl/emu-settings-p2.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The environment belongs to the whole process, so each case sets or clears both variables and
    // nothing is left over from the case before.
    if (c.xdg) {
      setenv("XDG_STATE_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    setenv("HOME", c.home, 1);
    EXPECT_EQ(defaultFlashPath(2, c.kind).string(), c.expected);
  }
}

// Only the interactive station without --fresh uses the kept page; --fresh erases only a page
// named with --flash; the emulated chip keeps its page and outputs apart from the virtual board.
TEST(SettingsPageFor, KeepsRunsApart) {
  setenv("XDG_STATE_HOME", "/st", 1);
  struct Case {
    RunKind kind;
    const char* station;
    const char* named;
    bool fresh;
    // An input as well as an expectation: the page lies inside this folder when it is neither the
    // kept one nor a named one.
    const char* out;
    const char* page;
    bool erased;
  };
  const auto interactive = RunKind::interactive, headless = RunKind::headless;
  // A headless run with no named page starts erased with or without --fresh. Once mine.bin is
  // named, --fresh alone decides.
  const Case cases[] = {
      {interactive, "", "", false, "out/interactive", "/st/tipctl/settings-p1.bin", false},
      {interactive, "emu", "", false, "out/emu/interactive", "/st/tipctl/emu-settings-p1.bin",
       false},
      {interactive, "", "", true, "out/interactive", "out/interactive/settings-p1.bin", true},
      {interactive, "", "mine.bin", true, "out/interactive", "mine.bin", true},
      {interactive, "", "mine.bin", false, "out/interactive", "mine.bin", false},
      {headless, "", "", false, "out/demo", "out/demo/settings-p1.bin", true},
      {headless, "", "", true, "out/demo", "out/demo/settings-p1.bin", true},
      {headless, "emu", "", false, "out/emu/demo", "out/emu/demo/settings-p1.bin", true},
      {headless, "", "mine.bin", false, "out/demo", "mine.bin", false},
      {headless, "", "mine.bin", true, "out/demo", "mine.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.station) + " " + c.out + " named '" + c.named + "'" +
                 (c.fresh ? " --fresh" : ""));
    // The 1 is the number that ends up as -p1 in the page's file name.
    PagePlan plan = settingsPageFor(c.kind, c.station, 1, c.named, c.fresh, c.out);
    EXPECT_EQ(plan.flash.string(), c.page);
    EXPECT_EQ(plan.fresh, c.erased);
  }
  // The table passes its output folders in, so the rule that builds them is checked here on its
  // own.
  EXPECT_EQ(defaultOutFolder("", "demo").string(), "out/demo");
  EXPECT_EQ(defaultOutFolder("emu", "demo").string(), "out/emu/demo");
}

// Each session gets the number after the highest folder there: gaps stay gaps, other names and
// files of a number's name do not fool it, and a base that cannot hold folders is named.
TEST(ClaimSessionFolder, TakesTheNumberAfterTheHighest) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tipctl-sessions-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  struct Case {
    std::vector<const char*> folders, files;
    const char* claimed;
  };
  const Case cases[] = {
      {{}, {}, "001"},
      {{"001", "002"}, {}, "003"},
      {{"001", "007"}, {}, "008"},
      {{"notes", "12a", "0042", "-5"}, {}, "043"},
      {{"001"}, {"002", "trace.csv"}, "003"},
      {{"999"}, {}, "1000"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::filesystem::path base = root / std::to_string(++n) / "interactive";
    std::filesystem::create_directories(base);
    for (const char* folder : c.folders) std::filesystem::create_directory(base / folder);
    for (const char* file : c.files) std::ofstream(base / file) << "x";
    SCOPED_TRACE(base.string());
    std::string error;
    EXPECT_EQ(claimSessionFolder(base, error), base / c.claimed) << error;
    EXPECT_TRUE(std::filesystem::is_directory(base / c.claimed));
  }
  // One after another, two sessions never share a folder; a missing base is made.
  std::string error;
  const std::filesystem::path fresh = root / "new" / "interactive";
  EXPECT_EQ(claimSessionFolder(fresh, error), fresh / "001");
  EXPECT_EQ(claimSessionFolder(fresh, error), fresh / "002");

  std::ofstream(root / "a-file") << "x";
  EXPECT_TRUE(claimSessionFolder(root / "a-file", error).empty());
  EXPECT_NE(error.find("cannot make a session folder in " + (root / "a-file").string()),
            std::string::npos)
      << error;
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tipctl::app
