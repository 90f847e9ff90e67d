// A file name in the test's temporary folder that no other process uses: the same test may run
// in several processes at once (two worktrees, a figures script beside make test), and a fixed
// name lets one run read the other's half-written file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tipctl::testing {

inline std::filesystem::path processTempPath(const std::string& name) {
  return std::filesystem::path(::testing::TempDir()) / (std::to_string(getpid()) + "-" + name);
}

}  // namespace tipctl::testing
