// gdb's view of the emulated core and its memory.
#include "gdb_core_target.h"

#include <unicorn/unicorn.h>

#include <array>
#include <vector>

namespace tipctl::emu {
namespace {

constexpr uint32_t kXpsrThumb = 1u << 24;
constexpr uint32_t kXpsrIpsr = 0x1FFu;

// Unicorn's ids of r0..r12, sp and lr; pc and xpsr need more than a plain register access.
constexpr std::array<int, kGdbPc> kPlainRegisters = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3, UC_ARM_REG_R4,
    UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8, UC_ARM_REG_R9,
    UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};

bool plainRegister(int number) { return number >= 0 && number < kGdbPc; }

}  // namespace

uint32_t CoreGdbTarget::readRegister(int number) {
  Machine& m = machine();
  if (plainRegister(number)) return m.cpu().reg(kPlainRegisters[number]);
  if (number == kGdbPc) return m.cpu().pc() & ~1u;
  if (number == kGdbXpsr) {
    return (m.cpu().reg(UC_ARM_REG_XPSR) & ~kXpsrIpsr) | kXpsrThumb |
           static_cast<uint32_t>(m.activeException());
  }
  return 0;
}

void CoreGdbTarget::writeRegister(int number, uint32_t value) {
  Cpu& cpu = machine().cpu();
  if (plainRegister(number)) cpu.setReg(kPlainRegisters[number], value);
  if (number == kGdbPc) cpu.setPc(value);
  // The exception number belongs to the exception model, not to the register.
  if (number == kGdbXpsr) cpu.setReg(UC_ARM_REG_XPSR, value & ~kXpsrIpsr);
}

bool CoreGdbTarget::readMemory(uint32_t address, uint8_t* out, uint32_t size) {
  Machine& m = machine();
  m.setDebuggerAccess(true);
  const bool ok = m.cpu().debugRead(address, out, size) && !m.debuggerAccessRefused();
  m.setDebuggerAccess(false);
  return ok;
}

// The range is read first: a register the models do not implement refuses the write before any
// of it is written (a write through a model reads its word first anyway).
bool CoreGdbTarget::writeMemory(uint32_t address, const uint8_t* data, uint32_t size) {
  std::vector<uint8_t> before(size);
  if (!readMemory(address, before.data(), size)) return false;
  Machine& m = machine();
  m.setDebuggerAccess(true);
  const bool ok = m.cpu().debugWrite(address, data, size) && !m.debuggerAccessRefused();
  m.setDebuggerAccess(false);
  return ok;
}

bool CoreGdbTarget::watchable(uint32_t address, uint32_t size) const {
  return address >= Cpu::kSramBase && size > 0 &&
         uint64_t{address} + size <= uint64_t{Cpu::kSramBase} + Cpu::kSramSize;
}

}  // namespace tipctl::emu
