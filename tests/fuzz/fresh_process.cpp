// fork, run, copy the coverage back, wait.
#include "fresh_process.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_check.h"

// The 8-bit coverage counters of -fsanitize=fuzzer, between the linker's bounds of their
// section; absent (null) in the replay builds, which count nothing.
extern "C" {
extern uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
}

namespace tipctl::fuzz {
namespace {

size_t counterBytes() {
  if (!__start___sancov_cntrs || !__stop___sancov_cntrs) return 0;
  return static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}

// Memory the child writes its counters into and the parent reads them from.
uint8_t* sharedCounters() {
  static uint8_t* shared = [] {
    const size_t size = counterBytes();
    if (size == 0) return static_cast<uint8_t*>(nullptr);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
  }();
  return shared;
}

}  // namespace

int inFreshProcess(const std::function<int()>& body, unsigned timeoutSeconds) {
  uint8_t* shared = sharedCounters();
  const size_t size = shared ? counterBytes() : 0;
  if (shared) std::memset(shared, 0, size);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) fault(std::string("cannot fork: ") + std::strerror(errno));
  if (pid == 0) {
    alarm(timeoutSeconds);
    const int code = body();
    if (shared) std::memcpy(shared, __start___sancov_cntrs, size);
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Whatever the child covered, up to where it ended.
  for (size_t k = 0; k < size; ++k) {
    if (shared[k] > __start___sancov_cntrs[k]) __start___sancov_cntrs[k] = shared[k];
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  const int signal = WTERMSIG(status);
  if (signal == SIGALRM) {
    fault("the input's process ran past " + std::to_string(timeoutSeconds) + " s: a hang");
  }
  fault("the input's process died of signal " + std::to_string(signal) + " (" + strsignal(signal) +
        "); its report, if any, is above");
}

}  // namespace tipctl::fuzz
