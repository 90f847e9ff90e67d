// Runs firmware on the virtual MCU: start-up once, then main-loop passes while virtual time lasts,
// charging the CPU time of the firmware's work as it does it (cpu_cost.h) and jumping over idle
// time to the next event. The firmware runs on a stack of its own (firmware_stack.h): when it
// stops for good, the runner leaves that stack and never returns into the firmware's frames.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "mcu/cpu_cost.h"
#include "mcu/firmware_stack.h"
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

  FirmwareRunner(VirtualMcu& mcu, FirmwareEntry entry, CpuCost cost = {});
  ~FirmwareRunner();
  FirmwareRunner(const FirmwareRunner&) = delete;
  FirmwareRunner& operator=(const FirmwareRunner&) = delete;

  // Runs (starting the firmware first if needed) until virtual time reaches deadlineNs. Returns at
  // the first pass boundary at or after it; an operation in progress (a delay, a flash erase)
  // finishes first. When `until` is given it is checked after every pass and stops the run early.
  // Returns true if `until` was met.
  bool runUntil(uint64_t deadlineNs, const std::function<bool()>& until = {});
  // Runs only start-up (if not done yet).
  void start();
  // Runs `code` now, between two passes, where firmware code runs, for tests and tools that call
  // firmware functions themselves; it charges no CPU time, as host code calling the firmware does
  // not. A halt or a fault inside it stops the firmware as one in a pass does; a power cut ends
  // only the code, where it was, and leaves the rest to the caller (a tool that cuts the power
  // under one save and powers the flash up again). Does nothing once the firmware has stopped.
  // Returns how the code ended: Running if it returned, else the state the stop stands for.
  State call(const std::function<void()>& code);
  // Why the firmware stopped for good ("halted at main.cpp:90", "fault in HAL_Delay: ...",
  // "power cut"), "" while it runs.
  std::string stopReport() const;

  State state() const { return state_; }
  bool startupDone() const { return startupDone_; }
  uint64_t passes() const { return passes_; }
  uint64_t measurementPasses() const { return measurementPasses_; }
  uint64_t uiPasses() const { return uiPasses_; }
  // Called after every pass with its flags.
  void onPass(std::function<void(uint8_t)> hook) { onPass_ = std::move(hook); }
  // Called once when the firmware stops for good, with the state it stopped in, before the
  // runner leaves the firmware's stack (the web build's module instance ends right after).
  void onStop(std::function<void(State)> hook) { onStop_ = std::move(hook); }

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
  // On the firmware's stack.
  void startup();
  void passes();
  [[noreturn]] void stopped(Stop why);
  // The halted firmware's endless loop, as on the chip: interrupts run until each run's deadline.
  [[noreturn]] void spinHalted();
  // Moves the clock by the work charged (not inside an interrupt handler).
  void moveByWork();

  VirtualMcu& mcu_;
  FirmwareEntry entry_;
  CpuCost cost_;
  FirmwareStack stack_;
  State state_ = State::NotStarted;
  bool startupDone_ = false;
  uint64_t passes_ = 0;
  uint64_t measurementPasses_ = 0;
  uint64_t uiPasses_ = 0;
  uint64_t deferredNs_ = 0;
  const std::function<bool()>* until_ = nullptr;  // the current run's
  bool met_ = false;
  bool inCall_ = false;
  State callEnded_ = State::Running;
  std::function<void(uint8_t)> onPass_;
  std::function<void(State)> onStop_;
  static inline FirmwareRunner* running_ = nullptr;
  static inline std::array<uint64_t, kWorkKinds> workSeen_{};
};

}  // namespace tipctl::sim
