// The firmware runner's pass loop and its handling of halts, faults and power cuts.
#include "mcu/firmware_runner.h"

#include <algorithm>

namespace tipctl::sim {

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
    entry_.startup();
    startupDone_ = true;
  });
}

bool FirmwareRunner::runUntil(uint64_t deadlineNs, const std::function<bool()>& until) {
  mcu_.setDeadline(deadlineNs);
  start();
  bool met = false;
  if (state_ == State::Running) {
    guarded([&] {
      while (mcu_.now() < deadlineNs) {
        const uint8_t flags = entry_.pass();
        ++passes_;
        if (flags & chip::pass::kMeasurement) ++measurementPasses_;
        if (flags & chip::pass::kUi) ++uiPasses_;
        uint64_t cost = cost_.passNs;
        if (flags & chip::pass::kMeasurement) cost += cost_.measurementNs;
        if (flags & chip::pass::kUi) cost += cost_.uiPassNs;
        uint64_t passEnd = mcu_.now() + cost;
        if (flags == chip::pass::kIdle) {
          // Nothing changes until an interrupt runs: skip to the next event.
          passEnd = std::max(passEnd, std::min(mcu_.nextEventTime(), deadlineNs));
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
