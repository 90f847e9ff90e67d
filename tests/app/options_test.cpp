// Where the settings page lives by default.
#include <gtest/gtest.h>

#include <cstdlib>

#include "station_app.h"

namespace tipctl::app {
namespace {

TEST(DefaultFlashPath, FollowsTheXdgStateDirectory) {
  struct Case {
    const char* xdg;   // nullptr: unset
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/var/state", "/home/u", "/var/state/tipctl/settings-p2.bin"},
      {nullptr, "/home/u", "/home/u/.local/state/tipctl/settings-p2.bin"},
      {"", "/home/u", "/home/u/.local/state/tipctl/settings-p2.bin"},
      {"relative/state", "/home/u", "/home/u/.local/state/tipctl/settings-p2.bin"},  // ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.xdg) {
      setenv("XDG_STATE_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    setenv("HOME", c.home, 1);
    EXPECT_EQ(defaultFlashPath(2).string(), c.expected);
  }
}

}  // namespace
}  // namespace tipctl::app
