// posix_spawn with file actions.
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// Starts a program by turning the argument strings and the setup into an argv array and a list of
// file actions, which the child carries out in order before the program runs. The child inherits
// this process's environment.
extern char** environ;

namespace tipctl::link {

int startChild(std::vector<std::string> args, const ChildSetup& setup, pid_t& pid) {
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must stay unchanged until the spawn call
  // has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The opens come before the hand-on list, so a descriptor handed on as 1 or 2 replaces /dev/null
  // there.
  if (setup.discardOutput) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // dup2 drops close-on-exec on the child's copy.
  for (auto [here, there] : setup.handOn) posix_spawn_file_actions_adddup2(&actions, here, there);
  const int err = setup.searchPath
                      ? ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                      : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return err;
}

}  // namespace tipctl::link
