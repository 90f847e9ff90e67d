// The virtual MCU's core: one nanosecond clock, the event queue and the fixed slots of the
// periodic sources, interrupt dispatch, and the records of what the firmware did.
//
// Contract:
//  - Virtual time moves only inside advanceTo(). Before the clock moves, the clock-move hook runs
//    (the ADC writes its ring up to the new time); then every world input change, due slot and
//    queued event at that instant is applied, then the pending interrupts run.
//  - Pending interrupts run lowest exception number first, one at a time, never nested, and not
//    while PRIMASK is set, a handler runs, the CPU is stalled or the firmware has stopped. After
//    a handler returns, an interrupt whose source is still asserted (its level check) is pending
//    again, as a level-triggered line is on the chip.
//  - Operations that take time on the chip (delays, SPI bytes, flash erase and program) move the
//    clock themselves, so interrupts run meanwhile.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/chip_contract.h"
#include "mcu/event_queue.h"
#include "stm32f1xx_hal.h"
#include "world/chip_side.h"

namespace tipctl::sim {

using world::ChipSide;
using world::Pin;
using world::Port;
using world::PwmDrive;

// Exception numbers of the vectors the station uses (the chip contract), and of an IRQn.
namespace exception {
using namespace chip::exception;
constexpr uint8_t of(IRQn_Type irq) { return fromIrq(static_cast<int>(irq)); }
}  // namespace exception

// A configuration or use the firmware should never make, or a chip-level error (flash error
// flags): recorded, and the operation fails as on the chip.
struct BoardError {
  uint64_t timeNs;
  std::string operation;
  std::string message;
};

// Where the firmware stopped for good.
struct HaltRecord {
  std::string file;
  int line;
  uint64_t timeNs;
  bool inInterrupt;  // halted inside a handler: no interrupt runs any more
};

// One set-up operation as the firmware called it, in order.
struct SeamCall {
  uint64_t timeNs;
  std::string operation;
  std::string instance;
};

// How the firmware stops for good: in the error handler's loop (a halt: interrupts still run),
// by a fault the chip would take as a hard fault (a bad memory access, an endless wait: nothing
// runs any more), or because the power went.
enum class Stop : uint8_t { halt, fault, powerCut };

class McuCore {
 public:
  // The periodic sources keep their next due time in fixed slots rather than in the event queue
  // (cheaper, and re-configuring a source simply moves its slot). Slots due at the same time
  // fire in this order: internal ones first, then by exception number.
  enum class DueSlot : uint8_t { kPreload3, kPreload4, kSysTick, kDma, kTim3, kTim4, kCount };

  // The chip comes out of reset at time 0 on these wires.
  explicit McuCore(ChipSide& world) : world_(world) { world_.chipPoweredUp(0); }
  McuCore(const McuCore&) = delete;
  McuCore& operator=(const McuCore&) = delete;

  ChipSide& world() { return world_; }

  // ---------------------------------------------------------------- time and events
  uint64_t now() const { return now_; }
  // Moves the clock to t (no-op if t <= now), applying events and running interrupts.
  void advanceTo(uint64_t t);
  void advanceBy(uint64_t ns) { advanceTo(now_ + ns); }
  // Earliest pending event, due slot or world input change (world::kNever if none).
  uint64_t nextEventTime() const;
  // A time before which nothing happens on the board (at most nextEventTime()), without looking
  // anything up: exact after each advanceTo, lowered as events and due slots are set. A change
  // of the world's inputs scheduled from outside is seen after refreshEventBound().
  uint64_t eventBound() const { return eventBound_; }
  void refreshEventBound() { eventBound_ = nextEventTime(); }
  // Schedules an action at t (order: exception number it raises, or 0).
  void schedule(uint64_t t, uint8_t order, EventQueue::Action action) {
    queue_.schedule(t, order, std::move(action));
    eventBound_ = std::min(eventBound_, t);
  }
  void setDue(DueSlot slot, uint64_t t);
  // What a slot does when it comes due (set once by the peripheral that owns it).
  void onDue(DueSlot slot, std::function<void()> fire) { fire_[index(slot)] = std::move(fire); }
  // Runs before the clock moves to a later time, with that time.
  void onClockMove(std::function<void(uint64_t)> hook) { clockMove_ = std::move(hook); }
  // Takes each change of a world input as it falls due.
  void onInputChange(std::function<void(const world::InputChange&)> take) {
    inputChange_ = std::move(take);
  }

  // The FirmwareRunner's time budget: the firmware's work runs up to it.
  void setDeadline(uint64_t t) { deadline_ = t; }
  uint64_t deadline() const { return deadline_; }

  // ---------------------------------------------------------------- interrupts and NVIC
  // The action of an exception's vector (the firmware's *_Handler / *_IRQHandler functions).
  void setVector(uint8_t exceptionNumber, std::function<void()> action);
  void setPending(uint8_t exceptionNumber) { pending_ |= 1ull << exceptionNumber; }
  bool isPending(uint8_t exceptionNumber) const { return (pending_ >> exceptionNumber) & 1u; }
  void enable(uint8_t exceptionNumber) { enabled_ |= 1ull << exceptionNumber; }
  // Whether the source behind an exception still asserts it after its handler ran.
  void onLevelCheck(uint8_t exceptionNumber, std::function<bool()> stillAsserted);
  void setPrimask(bool masked);
  bool inInterrupt() const { return inHandler_; }
  // Runs the pending interrupts now, if dispatch is allowed.
  void dispatchPending();
  uint64_t interruptsTaken(uint8_t exceptionNumber) const { return taken_[exceptionNumber]; }
  // While stalled (the CPU waits for flash) interrupts stay pending.
  void setCpuStalled(bool stalled);

  // Priorities are logged, not modelled: the station's handlers never pre-empt each other.
  void nvicSetPriorityGrouping(uint32_t group);
  void nvicSetPriority(IRQn_Type irq, uint32_t preempt, uint32_t sub);
  void nvicEnable(IRQn_Type irq);

  // ---------------------------------------------------------------- records and injection
  const std::vector<BoardError>& errors() const { return errors_; }
  const std::vector<SeamCall>& calls() const { return calls_; }
  // Index of the first recorded call of `operation` (with `instance` if given), or -1.
  int callIndex(const std::string& operation, const std::string& instance = "") const;
  // Makes the named operation fail (HAL_ERROR) for the given instance ("" = any), e.g.
  // injectFailure("HAL_ADCEx_Calibration_Start", "ADC2"); the operations are those of
  // BoardFailure::kFailable (mcu/board_failure.h).
  void injectFailure(const std::string& operation, const std::string& instance = "");
  const std::optional<HaltRecord>& halt() const { return halt_; }
  // The error of the fault that stopped the firmware, if one did.
  const std::optional<BoardError>& faultRecord() const { return fault_; }
  // A stop for a person, from the records: "halted at main.cpp:90", "fault in HAL_Delay: ...",
  // "power cut".
  std::string describe(Stop stop) const;
  // Records an error; the caller then fails the operation.
  void error(const std::string& operation, const std::string& message);
  // Records an error and stops the firmware as a hard fault would.
  [[noreturn]] void fault(const std::string& operation, const std::string& message);
  // Records where the firmware halted and stops it; a halt inside a handler also stops
  // interrupts, since that handler never returns.
  [[noreturn]] void haltFirmware(const char* file, int line);
  // The power went in the middle of what the firmware was doing.
  [[noreturn]] void cutPower();
  // What stops the firmware; it never returns (the FirmwareRunner leaves the firmware's stack).
  // Unset, a stop ends the process with its report: no firmware code returns from it.
  void onStop(std::function<void(Stop)> stop) { stop_ = std::move(stop); }
  // Stops dispatching interrupts for good.
  void stopInterrupts() { dispatchBlocked_ = true; }
  // Whether waiting for the tick can ever end (no mask, handler or stop in the way).
  bool canWaitForInterrupts() const { return !primask_ && !inHandler_ && !dispatchBlocked_; }

  // Operation bookkeeping for the backend: logs a set-up call; true if a failure is injected.
  void log(const std::string& operation, const std::string& instance = "");
  bool shouldFail(const std::string& operation, const std::string& instance = "") const;

 private:
  static constexpr size_t index(DueSlot s) { return static_cast<size_t>(s); }
  static constexpr size_t kSlots = static_cast<size_t>(DueSlot::kCount);

  void setNow(uint64_t t);
  void fireDueSlots();
  [[noreturn]] void stopFirmware(Stop why);

  ChipSide& world_;
  uint64_t now_ = 0;
  uint64_t deadline_ = 0;
  EventQueue queue_;
  std::array<uint64_t, kSlots> due_ = [] {
    std::array<uint64_t, kSlots> never{};
    never.fill(world::kNever);
    return never;
  }();
  uint64_t nextDue_ = world::kNever;
  uint64_t eventBound_ = 0;
  std::array<std::function<void()>, kSlots> fire_{};
  std::function<void(uint64_t)> clockMove_;
  std::function<void(const world::InputChange&)> inputChange_;

  std::array<std::function<void()>, exception::kCount> vectors_{};
  std::array<std::function<bool()>, exception::kCount> levelChecks_{};
  std::array<uint64_t, exception::kCount> taken_{};
  uint64_t pending_ = 0;
  uint64_t enabled_ = 0;
  bool primask_ = false;
  bool inHandler_ = false;
  bool dispatchBlocked_ = false;
  bool cpuStalled_ = false;

  std::vector<BoardError> errors_;
  std::vector<SeamCall> calls_;
  std::set<std::pair<std::string, std::string>> failures_;
  std::optional<HaltRecord> halt_;
  std::optional<BoardError> fault_;
  std::function<void(Stop)> stop_;
};

}  // namespace tipctl::sim
