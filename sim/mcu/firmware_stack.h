// The firmware's own stack. When the firmware stops for good on the chip (the error handler's
// endless loop, a hard fault, the power going), its frames stay where they are: nothing returns
// from them. On the PC the firmware runs its start-up, its passes and its interrupt handlers on a
// stack of its own for the same reason: when it stops, the host switches back to its own stack
// and never goes back into those frames, so nothing unwinds through code built without
// exceptions (the firmware's host objects carry no unwind tables at all).
//
// Contract:
//  - run(body) runs body from the base of the stack and comes back when body returns, parks or
//    leaves. It needs a stack that is not in use: body never ran, or returned.
//  - park(), called on the stack, comes back from run() or resume(); resume() goes on after it.
//  - leave(), called on the stack, comes back for good: the frames on it are dead, and the next
//    run() starts afresh over them. The code that leaves must hold no memory in those frames;
//    where it may (a message in the making), keepFrames() first keeps the stack, frames as they
//    are, until the process ends, so that what they point to stays reachable, as a stopped
//    chip's RAM stays as it was; that stack is never run again.
//  - An exception out of body itself (host code run on the stack, never one through firmware
//    frames) comes out of run() on the caller's stack.
//  - The web build cannot switch stacks without rewriting the whole module (Asyncify): there
//    body runs on the caller's stack, and park() and leave() end the module instance (a trap),
//    which the page reports as the end of that boot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

namespace tipctl::sim {

class FirmwareStack {
 public:
  enum class Outcome : uint8_t { returned, parked, left };

  FirmwareStack() = default;
  ~FirmwareStack();
  FirmwareStack(const FirmwareStack&) = delete;
  FirmwareStack& operator=(const FirmwareStack&) = delete;

  Outcome run(const std::function<void()>& body);
  Outcome resume();
  void park();
  [[noreturn]] void leave();
  void keepFrames() { kept_ = true; }

  // Whether the code running now runs on this stack.
  bool inside() const { return inside_; }

  // Bytes of stack that code running on it can use (the host's frames need far more than the
  // chip's 2 KiB: sanitizers, the world, the panel model).
  static constexpr size_t kUsableBytes = size_t{8} << 20;

 private:
  enum class State : uint8_t { idle, running, parked };

  void mapStack();
  // Continues on the stack where it last switched away (or at its start).
  Outcome enter();
  // Back to the caller of run() or resume(), which comes back with `outcome`.
  void switchOut(Outcome outcome);
  static void entry(FirmwareStack* self);

  State state_ = State::idle;
  bool inside_ = false;
  bool kept_ = false;
  Outcome outcome_ = Outcome::returned;
  const std::function<void()>* body_ = nullptr;
  std::exception_ptr escaped_;

  uint8_t* mapping_ = nullptr;  // a guard page, then the usable stack from base_ up
  uint8_t* base_ = nullptr;
  void* firmwareSp_ = nullptr;  // where the stack's code continues
  void* hostSp_ = nullptr;      // where the caller of run() or resume() continues
  void* contexts_ = nullptr;    // instead of the two, on processors without a switch of ours
  // The sanitizers' view of the two stacks (AddressSanitizer must know which stack is in use).
  void* hostFakeStack_ = nullptr;
  void* firmwareFakeStack_ = nullptr;
  const void* hostBottom_ = nullptr;
  size_t hostSize_ = 0;
  unsigned valgrindId_ = 0;
};

}  // namespace tipctl::sim
