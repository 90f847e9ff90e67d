// One input in a process of its own, for targets that boot the firmware: its state lives in
// statics, as on the chip, so a fresh boot needs a fresh process. Under libFuzzer the child's
// coverage counters are copied back into the parent before the input ends, so that the firmware
// code the child ran counts as covered by the input, as if it had run in the fuzzer's process.
#pragma once

#include <functional>
#include <string>

namespace tipctl::fuzz {

// Runs `body` in a forked child and returns its exit code. A child that dies of a signal (a
// sanitizer's report, a crash) or runs past `timeoutSeconds` is a fault of the input: its cause is
// printed and the process aborts, so libFuzzer keeps the input.
int inFreshProcess(const std::function<int()>& body, unsigned timeoutSeconds);

}  // namespace tipctl::fuzz
