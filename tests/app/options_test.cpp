// Where the settings page and the outputs of a run live by default.
#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace tipctl::app
