// What a fuzz target does on a fault: say what went wrong and abort, so that libFuzzer keeps the
// input (and a replay of the corpus fails).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tipctl::fuzz {

[[noreturn]] inline void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz target fault: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool holds, const std::string& what) {
  if (!holds) fault(what);
}

}  // namespace tipctl::fuzz
