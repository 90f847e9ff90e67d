// The Cortex-M3 system of the emulated chip: core, system control space, peripheral bus, the
// run loop over virtual time, exception entry and return, and halt detection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock_tree.h"
#include "elf_image.h"
#include "emu/emu_cpu.h"
#include "emu/emu_scs.h"
#include "fault_report.h"
#include "halt_source.h"
#include "peripheral.h"
#include "scheduler.h"

namespace tipctl::emu {

enum class HaltKind {
  SelfLoop,       // "b ." in thread mode: the firmware's error loop
  FaultLoop,      // "b ." inside a fault handler
  HandlerLoop,    // "b ." inside an interrupt handler
  Lockup,         // a fault inside the hard fault handler
  Unmodelled,     // an access to a register or bit that is not modelled
  BadVector,      // an exception vector without the Thumb bit
  WatchdogReset,  // the independent watchdog ran out
  Refused,        // something the real chip does not allow (see ChipRules)
};

struct Halt {
  HaltKind kind = HaltKind::SelfLoop;
  uint32_t pc = 0;
  int exception = 0;   // active exception at the halt, 0 in thread mode
  std::string text;    // one line for people
  std::string source;  // "file:line" the firmware recorded before it stopped, if it did
  CoreRegisters registers;
};

// Count, total and largest of a cost in cycles.
struct CostStats {
  uint64_t count = 0;
  uint64_t total = 0;
  uint64_t max = 0;
  void add(uint64_t cycles) {
    ++count;
    total += cycles;
    if (cycles > max) max = cycles;
  }
  double mean() const {
    return count ? static_cast<double>(total) / static_cast<double>(count) : 0.0;
  }
};

// Cycle costs seen while the firmware ran: per exception handler (entry to return, including
// the core's stacking), per kind of main-loop pass (LOOP_PASS_* flags, interrupts excluded),
// and start-up (reset to the first pass).
struct CostReport {
  std::map<int, CostStats> handlers;
  std::map<unsigned, CostStats> passes;
  Cycles startupCycles = 0;
  uint64_t idleSkippedCycles = 0;
};

std::string toString(HaltKind kind);
// Multi-line report: what happened, PC, registers.
std::string formatHalt(const Halt& halt, const ElfImage* symbols);

class Machine : public BoundaryClient, public FaultSink {
 public:
  Machine();
  ~Machine() override;

  Scheduler& scheduler() { return scheduler_; }
  ClockTree& clocks() { return clocks_; }
  Cpu& cpu() { return *cpu_; }
  SystemControlSpace& scs() { return scs_; }
  void attach(Peripheral& peripheral) { bus_.attach(peripheral); }

  // Copies the image's segments into flash (other addresses are refused) and resets.
  void load(const ElfImage& image);
  // Core reset: SP from word 0 of the vector table at address 0, PC from word 1.
  void reset();

  // Runs until the cycle counter reaches `limit` or the firmware halts; true if still running.
  bool runUntil(Cycles limit);
  const std::optional<Halt>& halt() const { return halt_; }

  // Ends the run from a model (the reason is reported like any halt).
  void haltWith(HaltKind kind, std::string text);
  // The peripheral area as a bus master (DMA) sees it.
  MmioHandler& peripheralBus() { return bus_; }

  // Makes runUntil return at the next block boundary (the caller's limit may be stale).
  void endSlice() {
    sliceEnd_ = true;
    cpu_->requestAttention();
  }

  // A debugger's stop (Cpu::stopBeforeInstruction) ends runUntil and holds the core until
  // resumeFromDebugStop; no time passes meanwhile.
  bool debugStopped() const { return debugStopped_; }
  void resumeFromDebugStop() { debugStopped_ = false; }
  // While a debugger reads or writes registers, an access the models refuse is counted here
  // instead of ending the run.
  void setDebuggerAccess(bool on) {
    debuggerAccess_ = on;
    debuggerAccessRefused_ = false;
  }
  bool debuggerAccessRefused() const { return debuggerAccessRefused_; }
  // The exception whose handler runs now (0 in thread mode): IPSR, which the core never holds.
  int activeException() const { return frames_.empty() ? 0 : frames_.back().exception; }

  // Holds the core (no instruction runs, time and events go on) until `until`.
  void stallUntil(Cycles until);

  // Observes exception entry (true) and return (false).
  std::function<void(int exception, bool entry)> exceptionObserver;
  // Observes the followed main-loop pass: its start (flags 0) and its end with the flags it
  // returned (LOOP_PASS_*).
  std::function<void(bool start, unsigned flags)> passObserver;

  // Follows the firmware's main-loop pass function (entry address) for pass costs; with
  // skipIdle, a pass that did nothing lets time jump to the next event that makes an interrupt
  // pending (the loop would only poll until then).
  void followMainLoop(uint32_t passEntry, bool skipIdle);
  // Runs `action` once, when the code at `address` is first about to run.
  void onceAt(uint32_t address, std::function<void()> action);
  const CostReport& costs() const { return costs_; }

  // Core cycles of exception entry (stacking, vector fetch) and return (unstacking).
  static constexpr Cycles kEntryCycles = 12;
  static constexpr Cycles kReturnCycles = 10;

  // FaultSink
  void unmodelled(AccessFault fault) override;

 private:
  struct Frame {
    int exception;
    Cycles entered;
  };
  bool stopAtBoundary() override;
  bool watchedBlock(uint32_t address) override;
  void skipIdleTime(Cycles limit);
  void enterException(int exception);
  void returnFromException();
  void takeFault(const Cpu::Result& result);
  void reportUnmodelled(const AccessFault& fault);
  void stopWith(HaltKind kind, std::string text, int exception);

  Scheduler scheduler_;
  ClockTree clocks_;
  SystemControlSpace scs_;
  std::unique_ptr<Cpu> cpu_;
  PeripheralBus bus_;
  std::unique_ptr<MmioHandler> scsWindow_;
  std::vector<Frame> frames_;
  std::optional<AccessFault> pendingFault_;
  std::optional<Halt> halt_;
  Cycles stallUntil_ = 0;
  bool sliceEnd_ = false;
  CostReport costs_;
  uint32_t passEntry_ = 0;
  uint32_t passReturn_ = 0;
  uint32_t onceAddress_ = 0;
  std::function<void()> onceAction_;
  Cycles passStart_ = 0;
  uint64_t handlerCyclesAtPassStart_ = 0;
  uint64_t handlerCycles_ = 0;
  bool skipIdle_ = false;
  bool idlePending_ = false;
  bool sawFirstPass_ = false;
  bool debugStopped_ = false;
  HaltSourceSymbols haltSymbols_;
  bool debuggerAccess_ = false;
  bool debuggerAccessRefused_ = false;
};

}  // namespace tipctl::emu
