// The firmware's stack: a mapping with a guard page below it, and the switch between it and the
// host's stack (a few instructions on x86-64; ucontext on other processors, whose swapcontext
// costs a system call per switch and which AddressSanitizer supports only roughly).
#include "mcu/firmware_stack.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#if !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TIPCTL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIPCTL_ASAN 1
#endif
#endif
#if defined(TIPCTL_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

#if __has_include(<valgrind/valgrind.h>) && !defined(__EMSCRIPTEN__)
#include <valgrind/valgrind.h>
#define TIPCTL_VALGRIND 1
#endif

#if !defined(__EMSCRIPTEN__) && (!defined(__x86_64__) || defined(TIPCTL_PORTABLE_STACK_SWITCH))
#define TIPCTL_UCONTEXT 1
#include <ucontext.h>
#endif

#if defined(TIPCTL_ASAN)
// The firmware's host objects carry no unwind tables, so reports walk the frame pointers (the
// sanitizer build keeps them) rather than the tables, which would stop at the first firmware frame.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_fatal=1"; }
#endif

namespace tipctl::sim {

#if defined(__EMSCRIPTEN__)

FirmwareStack::~FirmwareStack() = default;

FirmwareStack::Outcome FirmwareStack::run(const std::function<void()>& body) {
  inside_ = true;
  body();
  inside_ = false;
  return Outcome::returned;
}

FirmwareStack::Outcome FirmwareStack::resume() { __builtin_trap(); }
void FirmwareStack::park() { __builtin_trap(); }
void FirmwareStack::leave() { __builtin_trap(); }

#else

namespace {

#if defined(TIPCTL_UCONTEXT)
// The two contexts of one stack, where the processor has no switch of ours.
struct Contexts {
  ucontext_t host;
  ucontext_t firmware;
};
FirmwareStack* starting = nullptr;  // the stack whose entry runs next (makecontext passes ints)
#else
// Saves the callee-saved registers and the floating-point control words on the stack in use,
// stores its stack pointer in *save and continues on the stack `next` points into, where the
// same were saved (or where start() put the values a new stack starts with).
extern "C" void tipctl_switch_stack(void** save, void* next);
// A new stack's first code: calls the entry (%rbx) with its argument (%r12); never returns.
extern "C" void tipctl_stack_start();
asm(R"(
    .pushsection .text
    .p2align 4
    .globl tipctl_switch_stack
    .hidden tipctl_switch_stack
    .type tipctl_switch_stack, @function
tipctl_switch_stack:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    pushq %r12
    .cfi_adjust_cfa_offset 8
    pushq %r13
    .cfi_adjust_cfa_offset 8
    pushq %r14
    .cfi_adjust_cfa_offset 8
    pushq %r15
    .cfi_adjust_cfa_offset 8
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    popq %r15
    .cfi_adjust_cfa_offset -8
    popq %r14
    .cfi_adjust_cfa_offset -8
    popq %r13
    .cfi_adjust_cfa_offset -8
    popq %r12
    .cfi_adjust_cfa_offset -8
    popq %rbx
    .cfi_adjust_cfa_offset -8
    popq %rbp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size tipctl_switch_stack, .-tipctl_switch_stack

    .p2align 4
    .globl tipctl_stack_start
    .hidden tipctl_stack_start
    .type tipctl_stack_start, @function
tipctl_stack_start:
    .cfi_startproc
    .cfi_undefined rip
    movq %r12, %rdi
    callq *%rbx
    ud2
    .cfi_endproc
    .size tipctl_stack_start, .-tipctl_stack_start
    .popsection
)");

// The frame a new stack starts from, as tipctl_switch_stack leaves one: the control words, r15 to
// r12, rbx, rbp, and the return address, which goes to tipctl_stack_start with the stack aligned
// as a call expects it.
void* startFrame(uint8_t* top, void (*entry)(FirmwareStack*), FirmwareStack* argument) {
  auto* returnSlot =
      reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(top) & ~uintptr_t{15}) - 24);
  returnSlot[0] = reinterpret_cast<uint64_t>(&tipctl_stack_start);
  returnSlot[-1] = 0;                                     // rbp
  returnSlot[-2] = reinterpret_cast<uint64_t>(entry);     // rbx
  returnSlot[-3] = reinterpret_cast<uint64_t>(argument);  // r12
  returnSlot[-4] = returnSlot[-5] = returnSlot[-6] = 0;   // r13, r14, r15
  uint32_t mxcsr = 0;
  uint16_t fpuControl = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  asm volatile("fnstcw %0" : "=m"(fpuControl));
  returnSlot[-7] = mxcsr | uint64_t{fpuControl} << 32;
  return &returnSlot[-7];
}
#endif

size_t guardBytes() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

FirmwareStack::~FirmwareStack() {
  if (!mapping_ || kept_) return;
#if defined(TIPCTL_ASAN)
  __lsan_unregister_root_region(base_, kUsableBytes);
#endif
#if defined(TIPCTL_VALGRIND)
  VALGRIND_STACK_DEREGISTER(valgrindId_);
#endif
#if defined(TIPCTL_UCONTEXT)
  delete static_cast<Contexts*>(contexts_);
#endif
  ::munmap(mapping_, guardBytes() + kUsableBytes);
}

void FirmwareStack::mapStack() {
  const size_t guard = guardBytes();
  void* mapped = ::mmap(nullptr, guard + kUsableBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED || ::mprotect(mapped, guard, PROT_NONE) != 0) {
    std::fprintf(stderr, "tipctl: cannot map the firmware's stack\n");
    std::abort();
  }
  mapping_ = static_cast<uint8_t*>(mapped);
  base_ = mapping_ + guard;
#if defined(TIPCTL_ASAN)
  // Leak checks look into the stack: what its frames point to is in use.
  __lsan_register_root_region(base_, kUsableBytes);
#endif
#if defined(TIPCTL_VALGRIND)
  valgrindId_ = VALGRIND_STACK_REGISTER(base_, base_ + kUsableBytes);
#endif
#if defined(TIPCTL_UCONTEXT)
  contexts_ = new Contexts{};
#endif
}

FirmwareStack::Outcome FirmwareStack::run(const std::function<void()>& body) {
  if (state_ != State::idle || kept_) {
    std::fprintf(stderr, "tipctl: the firmware's stack is in use\n");
    std::abort();
  }
  if (!mapping_) mapStack();
  body_ = &body;
#if defined(TIPCTL_UCONTEXT)
  auto& contexts = *static_cast<Contexts*>(contexts_);
  getcontext(&contexts.firmware);
  contexts.firmware.uc_stack.ss_sp = base_;
  contexts.firmware.uc_stack.ss_size = kUsableBytes;
  contexts.firmware.uc_link = nullptr;
  starting = this;
  makecontext(&contexts.firmware, reinterpret_cast<void (*)()>(+[] { entry(starting); }), 0);
#else
#if defined(TIPCTL_ASAN)
  // Frames left for good never took their guards down: a new start must not find them.
  if (firmwareSp_) {
    __asan_unpoison_memory_region(
        firmwareSp_,
        static_cast<size_t>(base_ + kUsableBytes - static_cast<uint8_t*>(firmwareSp_)));
  }
#endif
  firmwareSp_ = startFrame(base_ + kUsableBytes, &FirmwareStack::entry, this);
#endif
  state_ = State::running;
  const Outcome outcome = enter();
  if (escaped_) std::rethrow_exception(std::exchange(escaped_, nullptr));
  return outcome;
}

FirmwareStack::Outcome FirmwareStack::resume() {
  if (state_ != State::parked) {
    std::fprintf(stderr, "tipctl: the firmware's stack has nothing to resume\n");
    std::abort();
  }
  state_ = State::running;
  return enter();
}

FirmwareStack::Outcome FirmwareStack::enter() {
  inside_ = true;
#if defined(TIPCTL_ASAN)
  __sanitizer_start_switch_fiber(&hostFakeStack_, base_, kUsableBytes);
#endif
#if defined(TIPCTL_UCONTEXT)
  auto& contexts = *static_cast<Contexts*>(contexts_);
  swapcontext(&contexts.host, &contexts.firmware);
#else
  tipctl_switch_stack(&hostSp_, firmwareSp_);
#endif
#if defined(TIPCTL_ASAN)
  __sanitizer_finish_switch_fiber(hostFakeStack_, nullptr, nullptr);
#endif
  inside_ = false;
  return outcome_;
}

void FirmwareStack::switchOut(Outcome outcome) {
  outcome_ = outcome;
  const bool final = outcome != Outcome::parked;
#if defined(TIPCTL_ASAN)
  // A stack never resumed gives its fake frames back.
  __sanitizer_start_switch_fiber(final ? nullptr : &firmwareFakeStack_, hostBottom_, hostSize_);
#endif
  (void) final;
#if defined(TIPCTL_UCONTEXT)
  auto& contexts = *static_cast<Contexts*>(contexts_);
  swapcontext(&contexts.firmware, &contexts.host);
#else
  tipctl_switch_stack(&firmwareSp_, hostSp_);
#endif
#if defined(TIPCTL_ASAN)
  __sanitizer_finish_switch_fiber(firmwareFakeStack_, &hostBottom_, &hostSize_);
#endif
}

void FirmwareStack::entry(FirmwareStack* self) {
#if defined(TIPCTL_ASAN)
  __sanitizer_finish_switch_fiber(nullptr, &self->hostBottom_, &self->hostSize_);
#endif
  try {
    (*self->body_)();
  } catch (...) {
    self->escaped_ = std::current_exception();
  }
  self->state_ = State::idle;
  self->switchOut(Outcome::returned);
  std::abort();  // a returned body is started afresh, never resumed
}

void FirmwareStack::park() {
  state_ = State::parked;
  switchOut(Outcome::parked);
}

void FirmwareStack::leave() {
  state_ = State::idle;
  switchOut(Outcome::left);
  std::abort();  // never resumed
}

#endif

}  // namespace tipctl::sim
