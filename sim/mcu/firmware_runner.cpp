// The firmware runner's pass loop and its handling of halts, faults and power cuts.
#include "mcu/firmware_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tipctl::sim {

namespace {
// Marks the firmware as running while it lives.
class Running {
 public:
  Running(FirmwareRunner*& slot, FirmwareRunner* runner) : slot_(slot) { slot_ = runner; }
  ~Running() { slot_ = nullptr; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  FirmwareRunner*& slot_;
};
}  // namespace

FirmwareRunner::FirmwareRunner(VirtualMcu& mcu, FirmwareEntry entry, CpuCost cost)
    : mcu_(mcu), entry_(std::move(entry)), cost_(cost) {
  mcu_.onStop([this](Stop why) { stopped(why); });
}

FirmwareRunner::~FirmwareRunner() { mcu_.onStop(nullptr); }

void FirmwareRunner::start() {
  if (state_ != State::NotStarted) return;
  state_ = State::Running;
  until_ = nullptr;
  stack_.run([this] { startup(); });
}

FirmwareRunner::State FirmwareRunner::call(const std::function<void()>& code) {
  if (state_ != State::NotStarted && state_ != State::Running) return state_;
  until_ = nullptr;
  inCall_ = true;
  callEnded_ = State::Running;
  stack_.run(code);
  inCall_ = false;
  return callEnded_;
}

std::string FirmwareRunner::stopReport() const {
  switch (state_) {
    case State::Halted: return mcu_.describe(Stop::halt);
    case State::Faulted: return mcu_.describe(Stop::fault);
    case State::PoweredOff: return mcu_.describe(Stop::powerCut);
    case State::NotStarted:
    case State::Running: break;
  }
  return "";
}

void FirmwareRunner::startup() {
  {
    const Running running(running_, this);
    mcu_.advanceBy(cost_.resetNs);
    entry_.startup();
  }
  startupDone_ = true;
}

void FirmwareRunner::moveByWork() {
  if (mcu_.inInterrupt()) return;
  mcu_.advanceBy(std::exchange(deferredNs_, 0));
}

void FirmwareRunner::settleWork() {
  FirmwareRunner* runner = running_;
  if (!runner || runner->deferredNs_ == 0 || runner->mcu_.inInterrupt()) return;
  runner->mcu_.advanceBy(std::exchange(runner->deferredNs_, 0));
}

bool FirmwareRunner::runUntil(uint64_t deadlineNs, const std::function<bool()>& until) {
  mcu_.setDeadline(deadlineNs);
  until_ = until ? &until : nullptr;
  met_ = false;
  switch (state_) {
    case State::NotStarted:
      state_ = State::Running;
      stack_.run([this] {
        startup();
        passes();
      });
      break;
    case State::Running: stack_.run([this] { passes(); }); break;
    case State::Halted: stack_.resume(); break;
    case State::Faulted:
    case State::PoweredOff: break;
  }
  if (state_ == State::Faulted) {
    // Nothing of the firmware runs any more (interrupts are stopped); the world goes on.
    mcu_.advanceTo(std::max(deadlineNs, mcu_.now()));
    if (until) met_ = until();
  }
  until_ = nullptr;
  return met_;
}

void FirmwareRunner::passes() {
  const uint64_t deadlineNs = mcu_.deadline();
  while (mcu_.now() < deadlineNs) {
    uint8_t flags = 0;
    // What was done to the world's inputs since the last move (a hook, a caller) is seen.
    mcu_.refreshEventBound();
    {
      const Running running(running_, this);
      flags = entry_.pass();
    }
    ++passes_;
    if (flags & chip::pass::kMeasurement) ++measurementPasses_;
    if (flags & chip::pass::kUi) ++uiPasses_;
    uint64_t passEnd = mcu_.now() + cost_.passNs + std::exchange(deferredNs_, 0);
    if (flags == chip::pass::kIdle) {
      // Nothing changes until an interrupt runs: skip to the next event (the bound is exact
      // here: it was looked up before the pass, and an idle pass sets nothing up).
      passEnd = std::max(passEnd, std::min(mcu_.eventBound(), deadlineNs));
    }
    mcu_.advanceTo(passEnd);
    if (onPass_) onPass_(flags);
    if (until_ && (*until_)()) {
      met_ = true;
      return;
    }
  }
}

void FirmwareRunner::stopped(Stop why) {
  if (!stack_.inside()) {
    // Host code moved the clock of a board whose firmware can run, outside this runner.
    std::fprintf(stderr, "tipctl: the firmware stopped off its own stack: %s\n",
                 mcu_.describe(why).c_str());
    std::abort();
  }
  running_ = nullptr;  // the firmware's scopes never close
  const State stop = why == Stop::halt    ? State::Halted
                     : why == Stop::fault ? State::Faulted
                                          : State::PoweredOff;
  if (inCall_) callEnded_ = stop;
  if (stop == State::PoweredOff && inCall_) stack_.leave();
  const bool first = state_ == State::Running || state_ == State::NotStarted;
  state_ = stop;
  if (stop == State::PoweredOff) mcu_.stopInterrupts();
  if (first && onStop_) onStop_(state_);
  if (stop == State::Halted) spinHalted();
  // A fault's message may still be in the making on the stack: keep what it holds.
  if (stop == State::Faulted) stack_.keepFrames();
  stack_.leave();
}

void FirmwareRunner::spinHalted() {
  for (;;) {
    const uint64_t deadlineNs = mcu_.deadline();
    while (mcu_.now() < deadlineNs) mcu_.advanceTo(std::min(mcu_.nextEventTime(), deadlineNs));
    if (until_) met_ = (*until_)();
    stack_.park();
  }
}

}  // namespace tipctl::sim
