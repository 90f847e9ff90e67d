// Runs firmware on the virtual MCU: start-up once, then main-loop passes while virtual time lasts,
// charging each pass a CPU cost and jumping over idle time to the next event.
#pragma once

#include <cstdint>
#include <functional>

#include "mcu/virtual_mcu.h"

namespace tipctl::sim {

// Virtual CPU time charged per main-loop pass, by what the pass did (the chip::pass flags that
// mainLoopPass returns). The defaults are the means the emulator measured for the real image
// (README, performance figures: tipctl-emu-figures, boot, wake, heat to and hold 320 C): an idle
// pass 22 cycles, the measurement branch 709 us, the user-interface pass 9.58 ms of which the
// 1048-byte frame at 6 MHz (1.40 ms) is charged separately here as SPI time.
struct CpuCost {
  uint64_t passNs = 500;             // polling the state and the tick
  uint64_t measurementNs = 710'000;  // conversion with logarithms, iron controller, PID step
  uint64_t uiPassNs = 8'200'000;     // screen update and drawing (SPI time is charged separately)
};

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
  CpuCost& cost() { return cost_; }
  uint64_t passes() const { return passes_; }
  uint64_t measurementPasses() const { return measurementPasses_; }
  uint64_t uiPasses() const { return uiPasses_; }
  // Called after every pass with its flags.
  void onPass(std::function<void(uint8_t)> hook) { onPass_ = std::move(hook); }

 private:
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
  std::function<void(uint8_t)> onPass_;
};

}  // namespace tipctl::sim
