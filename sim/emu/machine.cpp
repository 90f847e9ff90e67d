// Run loop of the emulated Cortex-M3. Exceptions are entered as function calls: the hardware
// frame is pushed as the core would push it, LR points at our trampoline, and when the handler
// returns there the frame is popped again. IPSR is never written (Unicorn's exception return is
// not reliable), and exceptions are taken only at block boundaries.
#include "machine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "contract/chip_contract.h"

namespace tipctl::emu {
namespace {

// Drives the emulated core through slices of virtual time. Each turn of runUntil runs the due
// events, then deals with a recorded fault, a stall or a takeable exception, and lets the core
// execute only when none of these applies and the limit is not reached. Models and callbacks can
// act in the middle of a block, so they leave a flag or a record and request attention;
// stopAtBoundary then ends the run and the loop acts on it. frames_ mirrors the nesting of active
// exceptions: enterException pushes, returnFromException pops, and empty means thread mode.
constexpr uint32_t kFrameBytes = 32;
constexpr uint32_t XPSR_IPSR_MASK = 0x1FFu;
constexpr uint32_t XPSR_STACK_ALIGNED = 1u << 9;  // stacked xPSR: the frame was padded by 4
constexpr uint32_t XPSR_IT_MASK = 0x0600FC00u;    // ICI/IT bits [26:25] and [15:10]
constexpr uint32_t CCR_STKALIGN = 1u << 9;
// Offset from the base of the system control space, the form scs_.read takes, not a bus address.
constexpr uint32_t SCS_CCR = 0xD14;
// CFSR bits of the faults the core can raise here.
constexpr uint32_t CFSR_IBUSERR = 1u << 8;
constexpr uint32_t CFSR_PRECISERR = 1u << 9;
constexpr uint32_t CFSR_UNDEFINSTR = 1u << 16;
constexpr uint32_t CFSR_INVSTATE = 1u << 17;

// The window of the private peripheral bus that holds the system control space.
class ScsWindow : public MmioHandler {
 public:
  ScsWindow(SystemControlSpace& scs) : scs_(scs) {}
  uint32_t mmioRead(uint32_t address, unsigned size) override {
    return scs_.read(address - SystemControlSpace::kBase, size);
  }
  void mmioWrite(uint32_t address, unsigned size, uint32_t value) override {
    scs_.write(address - SystemControlSpace::kBase, size, value);
  }

 private:
  SystemControlSpace& scs_;
};

}  // namespace

std::string toString(HaltKind kind) {
  switch (kind) {
    case HaltKind::SelfLoop: return "endless loop";
    case HaltKind::FaultLoop: return "fault handler loop";
    case HaltKind::HandlerLoop: return "endless loop in an interrupt handler";
    case HaltKind::Lockup: return "lockup (fault in the hard fault handler)";
    case HaltKind::Unmodelled: return "unmodelled register access";
    case HaltKind::BadVector: return "bad exception vector";
    case HaltKind::WatchdogReset: return "watchdog reset";
    case HaltKind::Refused: return "refused by the chip";
  }
  return "halt";
}

// Without symbols, addresses are printed as plain hex, so a null image is allowed here.
std::string formatHalt(const Halt& halt, const ElfImage* symbols) {
  auto where = [symbols](uint32_t a) {
    if (symbols) return symbols->describe(a);
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", a);
    return std::string(buf);
  };
  std::string out = "halt: " + toString(halt.kind) + ": " + halt.text + "\n";
  if (!halt.source.empty()) out += "  the firmware stopped at " + halt.source + "\n";
  out += "  pc " + where(halt.pc);
  if (halt.exception) out += "  (in exception " + std::to_string(halt.exception) + ")";
  out += "\n";
  const auto& r = halt.registers;
  char line[160];
  for (int i = 0; i < 16; i += 4) {
    static const char* names[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                    "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
    std::snprintf(line, sizeof line, "  %-3s %08x  %-3s %08x  %-3s %08x  %-3s %08x\n", names[i],
                  r.r[i], names[i + 1], r.r[i + 1], names[i + 2], r.r[i + 2], names[i + 3],
                  r.r[i + 3]);
    out += line;
  }
  std::snprintf(line, sizeof line, "  xpsr %08x  primask %u\n  lr  %s\n", r.xpsr, r.primask,
                where(r.r[14]).c_str());
  out += line;
  return out;
}

Machine::Machine()
    : scs_(scheduler_, clocks_, *this),
      cpu_(std::make_unique<Cpu>(scheduler_, *this)),
      bus_(*this) {
  // An exception can become pending while the core is inside a run; the request gets the boundary
  // check made, so that the run loop can enter it.
  scs_.onMaybeTakeable = [this] { cpu_->requestAttention(); };
  scsWindow_ = std::make_unique<ScsWindow>(scs_);
  cpu_->mapMmio(SystemControlSpace::kBase, SystemControlSpace::kSize, *scsWindow_);
  cpu_->mapMmio(PeripheralBus::kBase, PeripheralBus::kSize, bus_);
}

Machine::~Machine() = default;

// Segments go to their physical (load) address, so initialised data lands in flash, where start-up
// code copies it from. The end is exclusive: a segment may finish exactly where the settings pages
// begin. A refused segment throws after the earlier ones have been copied.
void Machine::load(const ElfImage& image) {
  for (const auto& s : image.segments()) {
    if (s.physicalAddress < Cpu::kFlashBase ||
        s.physicalAddress + s.bytes.size() > Cpu::kFlashBase + Cpu::kSettingsAreaOffset) {
      throw std::runtime_error("image segment outside the flash below the settings pages");
    }
    std::copy(s.bytes.begin(), s.bytes.end(),
              cpu_->flash() + (s.physicalAddress - Cpu::kFlashBase));
  }
  haltSymbols_ = haltSourceSymbols(image);
  reset();
}

void Machine::reset() {
  frames_.clear();
  halt_.reset();
  pendingFault_.reset();
  cpu_->setReg(UC_ARM_REG_SP, cpu_->read32(0) & ~3u);
  const uint32_t resetVector = cpu_->read32(4);
  cpu_->setReg(UC_ARM_REG_LR, 0xFFFFFFFFu);
  cpu_->setPc(resetVector);
  cpu_->requestAttention();
}

// Only the first fault is kept, as later ones in the same block may just follow from it. The halt
// is made by runUntil, once the core has left the block.
void Machine::unmodelled(AccessFault fault) {
  if (debuggerAccess_) {
    debuggerAccessRefused_ = true;
    return;
  }
  if (!pendingFault_) pendingFault_ = std::move(fault);
  cpu_->requestAttention();
}

void Machine::haltWith(HaltKind kind, std::string text) {
  // The first reason stands: a model that reports again cannot overwrite the halt or its
  // registers.
  if (halt_) return;
  stopWith(kind, std::move(text), activeException());
  cpu_->requestAttention();
}

void Machine::stallUntil(Cycles until) {
  // Overlapping stalls keep the later end: with 500 set, a request for 300 changes nothing.
  if (until > stallUntil_) stallUntil_ = until;
  cpu_->requestAttention();
}

void Machine::followMainLoop(uint32_t passEntry, bool skipIdle) {
  // Function addresses carry the Thumb bit, block addresses do not; without the mask the
  // comparison in watchedBlock would fail. Watch slot 0 holds the pass entry, slot 1 its return
  // address and slot 2 the one-time action.
  passEntry_ = passEntry & ~1u;
  skipIdle_ = skipIdle;
  cpu_->watch(0, passEntry_);
}

void Machine::onceAt(uint32_t address, std::function<void()> action) {
  onceAddress_ = address & ~1u;
  onceAction_ = std::move(action);
  cpu_->watch(2, onceAddress_);
}

// Returning true ends the core's run at this block; that is needed only for an idle pass, whose
// time runUntil then skips.
bool Machine::watchedBlock(uint32_t address) {
  if (address == onceAddress_ && onceAction_) {
    cpu_->watch(2, 0);
    // The action is moved out and its slot cleared before the call, so it runs once and may itself
    // arm another with onceAt.
    auto action = std::move(onceAction_);
    onceAction_ = nullptr;
    action();
  }
  const Cycles now = scheduler_.now();
  if (address == passEntry_ && frames_.empty()) {
    if (!sawFirstPass_) {
      sawFirstPass_ = true;
      costs_.startupCycles = now;
    }
    passStart_ = now;
    handlerCyclesAtPassStart_ = handlerCycles_;
    // At the function's first block LR still holds the caller's return address; reaching that
    // address in thread mode marks the end of the pass.
    passReturn_ = cpu_->reg(UC_ARM_REG_LR) & ~1u;
    cpu_->watch(1, passReturn_);
    if (passObserver) passObserver(true, 0);
    return false;
  }
  if (address == passReturn_ && frames_.empty()) {
    cpu_->watch(1, 0);
    const unsigned flags = cpu_->reg(UC_ARM_REG_R0) & 0xFFu;
    // Interrupt time is taken out: a pass from 1000 to 1500 with 120 cycles in handlers counts as
    // 380.
    costs_.passes[flags].add(now - passStart_ - (handlerCycles_ - handlerCyclesAtPassStart_));
    if (passObserver) passObserver(false, flags);
    if (skipIdle_ && flags == tipctl::chip::pass::kIdle) {
      idlePending_ = true;
      return true;
    }
  }
  return false;
}

// The main loop only polls until an interrupt changes something: run the events up to the one
// that makes an exception takeable, without instructions.
void Machine::skipIdleTime(Cycles limit) {
  idlePending_ = false;
  const Cycles from = scheduler_.now();
  // One read is enough, since no instruction runs in this loop that could change PRIMASK.
  const bool primask = cpu_->reg(UC_ARM_REG_PRIMASK) & 1;
  while (!halt_ && !pendingFault_ && !sliceEnd_ && !scs_.exceptionToTake(primask)) {
    const Cycles next = scheduler_.nextEventTime();
    // With the limit at 5000 and the next event at 7000, time stops at 5000 and the event stays
    // queued for a later slice.
    if (next >= limit) {
      scheduler_.advanceTo(limit);
      break;
    }
    scheduler_.advanceTo(next);
    scheduler_.runDue();
  }
  costs_.idleSkippedCycles += scheduler_.now() - from;
}

bool Machine::stopAtBoundary() {
  if (halt_ || pendingFault_ || sliceEnd_ || stallUntil_ > scheduler_.now()) return true;
  // Asking first as if nothing were masked tells "nothing pending" from "pending but masked"; only
  // the second needs another look after the next block.
  if (!scs_.exceptionToTake(false)) return false;
  if (!scs_.exceptionToTake(cpu_->reg(UC_ARM_REG_PRIMASK) & 1)) {
    cpu_->requestAttention();  // pending but masked: look again after the next block
    return false;
  }
  return true;
}

// Callers pass the exception because it is not always the active one: a bad vector is reported
// before its frame exists. The registers are captured here, so this must run before anything else
// changes the core.
void Machine::stopWith(HaltKind kind, std::string text, int exception) {
  Halt h;
  h.kind = kind;
  h.registers = cpu_->registers();
  h.pc = h.registers.r[15];
  h.exception = exception;
  h.text = std::move(text);
  h.source = haltSource(*cpu_, haltSymbols_);
  halt_ = std::move(h);
}

// The report names the one load or store of the block that can have made the access; the core
// gives only the block's start in the register callbacks.
void Machine::reportUnmodelled(const AccessFault& f) {
  const auto candidates =
      cpu_->memoryInstructions(cpu_->lastBlock(), cpu_->lastBlockSize(), f.write);
  char text[240];
  char where[64];
  if (candidates.size() == 1) {
    std::snprintf(where, sizeof where, "by the instruction at 0x%08x", candidates[0]);
  } else {
    std::snprintf(where, sizeof where, "in the block at 0x%08x", cpu_->lastBlock());
  }
  if (f.write) {
    std::snprintf(text, sizeof text, "write of %u bytes, value 0x%08x, at 0x%08x (%s), %s", f.size,
                  f.value, f.address, f.what.c_str(), where);
  } else {
    std::snprintf(text, sizeof text, "read of %u bytes at 0x%08x (%s), %s", f.size, f.address,
                  f.what.c_str(), where);
  }
  stopWith(HaltKind::Unmodelled, text, activeException());
  // Only pc is moved back to the access; the saved registers remain those at the end of the run.
  halt_->pc = candidates.size() == 1 ? candidates[0] : cpu_->lastBlock();
}

bool Machine::runUntil(Cycles limit) {
  sliceEnd_ = false;
  while (!halt_ && !debugStopped_) {
    scheduler_.runDue();
    if (sliceEnd_) break;
    if (pendingFault_) {
      reportUnmodelled(*pendingFault_);
      break;
    }
    if (stallUntil_ > scheduler_.now()) {
      // The core waits for the flash: time and events go on, no instruction runs.
      const Cycles to = std::min({stallUntil_, limit, scheduler_.nextEventTime()});
      scheduler_.advanceTo(to);
      if (scheduler_.now() >= limit && limit < stallUntil_) break;
      continue;
    }
    // Tested before the limit, so an exception takeable exactly at the limit is still entered in
    // this slice; the entry cycles can then carry time past the limit.
    if (auto e = scs_.exceptionToTake(cpu_->reg(UC_ARM_REG_PRIMASK) & 1)) {
      enterException(*e);
      continue;
    }
    if (scheduler_.now() >= limit) break;
    const Cpu::Result r = cpu_->run(limit);
    switch (r.stop) {
      case Cpu::Stop::Boundary:
        if (idlePending_) skipIdleTime(limit);
        break;
      case Cpu::Stop::Limit: break;
      case Cpu::Stop::Trampoline: returnFromException(); break;
      case Cpu::Stop::SelfLoop: {
        const int active = activeException();
        HaltKind kind = HaltKind::SelfLoop;
        if (active >= kHardFault && active <= kUsageFault)
          kind = HaltKind::FaultLoop;
        else if (active)
          kind = HaltKind::HandlerLoop;
        stopWith(kind, "branch to itself", active);
        break;
      }
      case Cpu::Stop::Fault: takeFault(r); break;
      // This leaves halt_ empty, so runUntil returns true; the caller tells a debugger stop apart
      // through debugStopped().
      case Cpu::Stop::Instruction: debugStopped_ = true; break;
    }
  }
  return !halt_;
}

// Hardware exception entry (stacking as ARMv7-M PushStack), with LR aimed at the trampoline.
void Machine::enterException(int exception) {
  Cpu& c = *cpu_;
  const uint32_t vector = c.read32(scs_.vtor() + 4u * static_cast<uint32_t>(exception));
  if ((vector & 1u) == 0) {
    stopWith(HaltKind::BadVector, "vector " + std::to_string(exception) + " lacks the Thumb bit",
             exception);
    return;
  }
  uint32_t sp = c.reg(UC_ARM_REG_SP);
  const bool align = (scs_.read(SCS_CCR, 4) & CCR_STKALIGN) && (sp & 4u);
  // Bit 2 survives the subtraction of 32, so clearing it lowers SP by 4 more: 0x20000FFC becomes
  // 0x20000FD8, a multiple of 8. Bit 9 of the stacked xPSR records the padding for the return.
  sp = (sp - kFrameBytes) & ~(align ? 4u : 0u);
  const uint32_t xpsr = c.reg(UC_ARM_REG_XPSR);
  const uint32_t frame[8] = {
      c.reg(UC_ARM_REG_R0),  c.reg(UC_ARM_REG_R1),
      c.reg(UC_ARM_REG_R2),  c.reg(UC_ARM_REG_R3),
      c.reg(UC_ARM_REG_R12), c.reg(UC_ARM_REG_LR),
      c.pc() & ~1u,          (xpsr & ~XPSR_STACK_ALIGNED) | (align ? XPSR_STACK_ALIGNED : 0u)};
  c.writeMemory(sp, frame, sizeof frame);
  c.setReg(UC_ARM_REG_SP, sp);
  // The handler must not start inside the interrupted code's IT block, or its first instructions
  // would be conditional. The frame keeps those bits, and the return restores them.
  c.setReg(UC_ARM_REG_XPSR, xpsr & ~(XPSR_IT_MASK | XPSR_IPSR_MASK));
  c.setReg(UC_ARM_REG_LR, Cpu::kTrampoline | 1u);
  c.setPc(vector);
  scs_.activate(exception);
  // The time is noted before the entry cycles are added, and the return cycles are added before
  // the difference is taken, so even an empty handler costs at least 22 cycles.
  frames_.push_back(Frame{exception, scheduler_.now()});
  scheduler_.advanceTo(scheduler_.now() + kEntryCycles);
  if (exceptionObserver) exceptionObserver(exception, true);
}

void Machine::returnFromException() {
  Cpu& c = *cpu_;
  if (frames_.empty()) {
    stopWith(HaltKind::SelfLoop, "jump to the exception-return trampoline outside an exception", 0);
    return;
  }
  uint32_t sp = c.reg(UC_ARM_REG_SP);
  uint32_t frame[8];
  c.readMemory(sp, frame, sizeof frame);
  const uint32_t xpsr = frame[7];
  sp += kFrameBytes + ((xpsr & XPSR_STACK_ALIGNED) ? 4u : 0u);
  const int exception = frames_.back().exception;
  scheduler_.advanceTo(scheduler_.now() + kReturnCycles);
  const Cycles spent = scheduler_.now() - frames_.back().entered;
  costs_.handlers[exception].add(spent);
  // Only the outermost handler adds to the sum, as its time already contains the nested ones: 100
  // cycles with 40 nested inside count as 100, not 140.
  if (frames_.size() == 1) handlerCycles_ += spent;
  frames_.pop_back();
  scs_.deactivate(exception);
  c.setReg(UC_ARM_REG_R0, frame[0]);
  c.setReg(UC_ARM_REG_R1, frame[1]);
  c.setReg(UC_ARM_REG_R2, frame[2]);
  c.setReg(UC_ARM_REG_R3, frame[3]);
  c.setReg(UC_ARM_REG_R12, frame[4]);
  c.setReg(UC_ARM_REG_LR, frame[5]);
  c.setReg(UC_ARM_REG_SP, sp);
  c.setReg(UC_ARM_REG_XPSR, xpsr & ~(XPSR_IPSR_MASK | XPSR_STACK_ALIGNED));
  c.setPc(frame[6]);
  if (exceptionObserver) exceptionObserver(exception, false);
}

// A core error becomes a hard fault (the F103's configurable faults are off after reset and
// escalate); a fault while the hard fault handler runs is a lockup.
void Machine::takeFault(const Cpu::Result& r) {
  // All frames are searched, not just the innermost, so a fault in an exception nested inside the
  // hard fault handler also counts as a lockup.
  for (const Frame& f : frames_) {
    if (f.exception == kHardFault) {
      stopWith(HaltKind::Lockup, r.faultText, kHardFault);
      return;
    }
  }
  // Errors without a case of their own are reported as a precise data bus error.
  uint32_t cfsr = CFSR_PRECISERR;
  switch (r.ucError) {
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT: cfsr = CFSR_IBUSERR; break;
    case UC_ERR_INSN_INVALID: cfsr = CFSR_UNDEFINSTR; break;
    case UC_ERR_EXCEPTION: cfsr = CFSR_INVSTATE; break;
    default: break;
  }
  // This only raises the fault; the next turn of runUntil enters it like any other exception.
  scs_.raiseHardFault(cfsr);
}

}  // namespace tipctl::emu
