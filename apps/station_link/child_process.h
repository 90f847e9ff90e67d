// Starting a program as a child process, without a shell: standard input from /dev/null, output
// kept or discarded, and chosen descriptors of this process handed on under chosen numbers.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace tipctl::link {

struct ChildSetup {
  bool searchPath = false;                  // look the program up in PATH
  bool discardOutput = false;               // standard output and error to /dev/null
  std::vector<std::pair<int, int>> handOn;  // {descriptor here, number in the child}
};

// Starts args[0] with `args`; 0 and the child's pid, or the error number.
int startChild(std::vector<std::string> args, const ChildSetup& setup, pid_t& pid);

}  // namespace tipctl::link
