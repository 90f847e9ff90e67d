// The core's clock, slots, dispatch and records.
#include "mcu/mcu_core.h"

#include "mcu/board_failure.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tipctl::sim {

namespace {
// Handler runs at one instant after which the same interrupt is still asserted: an interrupt storm.
constexpr uint32_t kStormLimit = 100'000;
}  // namespace

// ------------------------------------------------------------------------------------- time

uint64_t McuCore::nextEventTime() const {
  const uint64_t queued = queue_.empty() ? world::kNever : queue_.nextTime();
  return std::min({queued, nextDue_, world_.nextInputChange()});
}

// The bound is only ever lowered here, while nextDue_ is recomputed over all slots. Moving the
// earliest slot from 100 to 500 with another at 300 gives nextDue_ 300, but eventBound_ may stay
// at 100: early is allowed, late is not.
void McuCore::setDue(DueSlot slot, uint64_t t) {
  due_[index(slot)] = t;
  nextDue_ = *std::min_element(due_.begin(), due_.end());
  eventBound_ = std::min(eventBound_, t);
}

// The outer loop repeats because an action may make a slot due again at or before now_, even one
// this pass has already gone by.
void McuCore::fireDueSlots() {
  while (nextDue_ <= now_) {
    for (size_t s = 0; s < kSlots; ++s) {
      if (due_[s] > now_) continue;
      // Cleared before the action runs, so that the action can set its own next due time; clearing
      // afterwards would wipe it.
      due_[s] = world::kNever;
      if (fire_[s]) fire_[s]();
    }
    // The clearing above writes due_ directly, so the cached minimum must be rebuilt or the loop
    // would not end.
    nextDue_ = *std::min_element(due_.begin(), due_.end());
  }
}

// The hook runs while now_ and the world still stand at the old time; time never goes back.
void McuCore::setNow(uint64_t t) {
  if (t <= now_) return;
  if (clockMove_) clockMove_(t);
  now_ = t;
  world_.advanceTo(t);
}

// Jumps from one event time to the next up to and including t. With events at 30 and 70,
// advanceTo(50) stops at 30, applies that event and its interrupts, then ends at 50. Everything is
// looked up afresh on each pass, because actions and handlers may schedule more or move the clock
// themselves.
void McuCore::advanceTo(uint64_t t) {
  uint64_t next = 0;
  for (;;) {
    const uint64_t queued = queue_.empty() ? world::kNever : queue_.nextTime();
    const uint64_t input = world_.nextInputChange();
    next = std::min({queued, nextDue_, input});
    if (next > t) break;
    setNow(next);
    if (input <= next) {
      while (auto change = world_.takeInputChange(now_)) {
        if (inputChange_) inputChange_(*change);
      }
    }
    // nextDue_ is read again here, so a slot that an input change has just made due at this
    // instant still fires in this pass.
    if (nextDue_ <= next) fireDueSlots();
    // (A slot's action may queue an event at this very instant.)
    while (!queue_.empty() && queue_.nextTime() <= now_) queue_.pop()();
    dispatchPending();
  }
  // Exact now; what the handlers below set lowers it again.
  eventBound_ = next;
  // Does nothing if a handler in the loop has already moved the clock beyond t.
  setNow(t);
  dispatchPending();
}

// ------------------------------------------------------------------------------------- interrupts

void McuCore::setVector(uint8_t exceptionNumber, std::function<void()> action) {
  vectors_[exceptionNumber] = std::move(action);
}

void McuCore::onLevelCheck(uint8_t exceptionNumber, std::function<bool()> stillAsserted) {
  levelChecks_[exceptionNumber] = std::move(stillAsserted);
}

void McuCore::setPrimask(bool masked) {
  primask_ = masked;
  if (!masked) dispatchPending();
}

void McuCore::setCpuStalled(bool stalled) {
  cpuStalled_ = stalled;
  if (!stalled) dispatchPending();
}

// The lowest set bit wins: with 15 and 27 pending, 15 runs first. The set is read again after each
// handler, so a lower number raised meanwhile goes before 27.
void McuCore::dispatchPending() {
  if (!(pending_ & enabled_) || primask_ || inHandler_ || dispatchBlocked_ || cpuStalled_) return;
  uint32_t runs = 0;
  while (const uint64_t ready = pending_ & enabled_) {
    const auto e = static_cast<uint8_t>(std::countr_zero(ready));
    // Cleared before the handler runs, so a request raised during it is kept and runs the handler
    // again.
    pending_ &= ~(1ull << e);
    ++taken_[e];
    if (++runs > kStormLimit)
      fault("interrupt dispatch",
            "exception " + std::to_string(e) + " stays asserted: its handler never clears it");
    // A handler that moves the clock comes back into this function; the flag makes that call
    // return, and this loop takes what became pending.
    inHandler_ = true;
    if (vectors_[e]) vectors_[e]();
    inHandler_ = false;
    if (levelChecks_[e] && levelChecks_[e]()) setPending(e);
  }
}

void McuCore::nvicSetPriorityGrouping(uint32_t) { log("HAL_NVIC_SetPriorityGrouping"); }

void McuCore::nvicSetPriority(IRQn_Type irq, uint32_t, uint32_t) {
  log("HAL_NVIC_SetPriority", std::to_string(static_cast<int>(irq)));
}

void McuCore::nvicEnable(IRQn_Type irq) {
  log("HAL_NVIC_EnableIRQ", std::to_string(static_cast<int>(irq)));
  if (static_cast<int>(irq) < 0) {
    error("HAL_NVIC_EnableIRQ", "system exceptions are not enabled through the NVIC");
    return;
  }
  enable(exception::of(irq));
  // An interrupt can become pending while disabled; it then runs as soon as it is enabled.
  dispatchPending();
}

// ------------------------------------------------------------------------------------- records

void McuCore::log(const std::string& operation, const std::string& instance) {
  calls_.push_back({now_, operation, instance});
}

int McuCore::callIndex(const std::string& operation, const std::string& instance) const {
  for (size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i].operation == operation && (instance.empty() || calls_[i].instance == instance))
      return static_cast<int>(i);
  }
  return -1;
}

void McuCore::injectFailure(const std::string& operation, const std::string& instance) {
  failures_.insert({operation, instance});
}

bool McuCore::shouldFail(const std::string& operation, const std::string& instance) const {
  if (!BoardFailure::failable(operation, instance)) {
    // A model asks about an operation the list of failures does not know: keep them together.
    std::fprintf(stderr, "tipctl: %s of '%s' is missing from BoardFailure::kFailable\n",
                 operation.c_str(), instance.c_str());
    std::abort();
  }
  // An entry with an empty instance matches every instance. Entries are not used up, so the
  // operation keeps failing.
  return failures_.contains({operation, ""}) || failures_.contains({operation, instance});
}

void McuCore::error(const std::string& operation, const std::string& message) {
  errors_.push_back({now_, operation, message});
}

// The record is stored before the stop, since describe() reads it and nothing after stopFirmware()
// runs.
void McuCore::fault(const std::string& operation, const std::string& message) {
  error(operation, message);
  fault_ = errors_.back();
  dispatchBlocked_ = true;
  stopFirmware(Stop::fault);
}

void McuCore::haltFirmware(const char* file, int line) {
  halt_ = HaltRecord{file ? file : "", line, now_, inHandler_};
  if (inHandler_) dispatchBlocked_ = true;  // the handler never returns, nothing else runs
  stopFirmware(Stop::halt);
}

void McuCore::cutPower() { stopFirmware(Stop::powerCut); }

void McuCore::stopFirmware(Stop why) {
  if (stop_) stop_(why);
  // Nothing takes the firmware off its stack: end here rather than return into it.
  std::fprintf(stderr, "tipctl: the firmware stopped with no runner to take it: %s\n",
               describe(why).c_str());
  std::abort();
}

std::string McuCore::describe(Stop stop) const {
  switch (stop) {
    case Stop::halt:
      if (!halt_) return "halted";
      return "halted at " + std::filesystem::path(halt_->file).filename().string() + ":" +
             std::to_string(halt_->line) + (halt_->inInterrupt ? " in an interrupt handler" : "");
    case Stop::fault:
      return fault_ ? "fault in " + fault_->operation + ": " + fault_->message : "fault";
    case Stop::powerCut: break;
  }
  return "power cut";
}

}  // namespace tipctl::sim
