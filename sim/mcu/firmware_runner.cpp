// The firmware runner's pass loop and its handling of halts, faults and power cuts.
#include "mcu/firmware_runner.h"

#include <algorithm>
#include <utility>

namespace tipctl::sim {

namespace {
// Marks the firmware as running while it lives (an unwind out of the firmware ends it too).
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

template <typename Body>
void FirmwareRunner::guarded(Body&& body) {
  try {
    body();
  } catch (const HaltUnwind&) {
    state_ = State::Halted;
  } catch (const PowerCutUnwind&) {
    state_ = State::PoweredOff;
    mcu_.stopInterrupts();
  } catch (const FaultUnwind&) {
    state_ = State::Faulted;
    mcu_.stopInterrupts();
  }
}

void FirmwareRunner::start() {
  if (state_ != State::NotStarted) return;
  state_ = State::Running;
  guarded([this] {
    {
      const Running running(running_, this);
      mcu_.advanceBy(cost_.resetNs);
      entry_.startup();
    }
    startupDone_ = true;
  });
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
  start();
  bool met = false;
  if (state_ == State::Running) {
    guarded([&] {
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
        if (until && until()) {
          met = true;
          return;
        }
      }
    });
  }
  if (state_ == State::Halted && !met) {
    // The halted firmware spins with interrupts running.
    mcu_.advanceTo(std::max(deadlineNs, mcu_.now()));
    if (until) met = until();
  } else if (state_ == State::Faulted) {
    mcu_.advanceTo(std::max(deadlineNs, mcu_.now()));
    if (until) met = until();
  }
  return met;
}

}  // namespace tipctl::sim
