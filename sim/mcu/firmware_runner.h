// Runs firmware on the virtual MCU: start-up once, then main-loop passes while virtual time lasts,
// charging the CPU time of the firmware's work as it does it (cpu_cost.h) and jumping over idle
// time to the next event.
#pragma once

#include <cstdint>
#include <functional>

#include <array>

#include "mcu/cpu_cost.h"
#include "mcu/virtual_mcu.h"

namespace tipctl::sim {

// The firmware's two entry points (the host binds systemStartup and mainLoopPass).
struct FirmwareEntry {
  std::function<void()> startup;
  std::function<uint8_t()> pass;
};

class FirmwareRunner {
 public:
  enum class State : uint8_t {
    NotStarted,
    Running,
    Halted,      // stopped in platform_halt; interrupts keep running
    Faulted,     // stopped by a fault; nothing runs
    PoweredOff,  // the power was cut; nothing runs, the clock stands still
  };

  FirmwareRunner(VirtualMcu& mcu, FirmwareEntry entry, CpuCost cost = {})
      : mcu_(mcu), entry_(std::move(entry)), cost_(cost) {}

  // Runs (starting the firmware first if needed) until virtual time reaches deadlineNs. Returns at
  // the first pass boundary at or after it; an operation in progress (a delay, a flash erase)
  // finishes first. When `until` is given it is checked after every pass and stops the run early.
  // Returns true if `until` was met.
  bool runUntil(uint64_t deadlineNs, const std::function<bool()>& until = {});
  // Runs only start-up (if not done yet).
  void start();

  State state() const { return state_; }
  bool startupDone() const { return startupDone_; }
  uint64_t passes() const { return passes_; }
  uint64_t measurementPasses() const { return measurementPasses_; }
  uint64_t uiPasses() const { return uiPasses_; }
  // Called after every pass with its flags.
  void onPass(std::function<void(uint8_t)> hook) { onPass_ = std::move(hook); }

  // The firmware begins a piece of work (at one of its work points). It is counted
  // always; while a runner's firmware runs (start-up or a pass) the clock moves by its cost, so
  // interrupts run meanwhile. The move waits while nothing would happen on the board before its
  // end (the cost adds up until it reaches the board's next event, or until settleWork), which
  // changes nothing the firmware can see and spares a clock move per pixel. Inside an interrupt
  // handler the cost waits for the interrupted code's next charge (handlers never move the
  // clock).
  static void announce(Work work) {
    const auto kind = static_cast<size_t>(work);
    ++workSeen_[kind];
    FirmwareRunner* runner = running_;
    if (!runner) return;
    runner->deferredNs_ += runner->cost_.workNs[kind];
    if (runner->mcu_.now() + runner->deferredNs_ >= runner->mcu_.eventBound()) runner->moveByWork();
  }
  // Moves the clock by the work charged and not yet moved by: the firmware is about to act on the
  // board or to look at it (every seam operation and ring read calls this first).
  static void settleWork();
  // How often the firmware began each piece of work in this process.
  static uint64_t workSeen(Work work) { return workSeen_[static_cast<size_t>(work)]; }

 private:
  // Moves the clock by the work charged (not inside an interrupt handler).
  void moveByWork();
  // Runs `body`, turning an unwind out of the firmware into the matching state.
  template <typename Body>
  void guarded(Body&& body);

  VirtualMcu& mcu_;
  FirmwareEntry entry_;
  CpuCost cost_;
  State state_ = State::NotStarted;
  bool startupDone_ = false;
  uint64_t passes_ = 0;
  uint64_t measurementPasses_ = 0;
  uint64_t uiPasses_ = 0;
  uint64_t deferredNs_ = 0;
  std::function<void(uint8_t)> onPass_;
  static inline FirmwareRunner* running_ = nullptr;
  static inline std::array<uint64_t, kWorkKinds> workSeen_{};
};

}  // namespace tipctl::sim
