// Unicorn-based Cortex-M3 core with block-level instruction counting.
#include "cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace emu {
namespace {

// Runs firmware in Unicorn and moves the scheduler's time forward from a single block hook. run
// starts the engine; before a block executes, onBlock either stops with a reason in stop_, which
// run returns, or charges the block's instructions as cycles. Peripheral accesses leave through
// the MMIO thunks to their handlers. Flash is a host buffer mapped at two addresses, so a change
// to code in it must be followed by flashChanged, or old translations and instruction counts stay
// in use.
constexpr uint32_t kTrampolinePageSize = 0x1000;
constexpr uint16_t kThumbBranchToSelf = 0xE7FE;  // "b ." (B T2, imm11 = -2)

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// A half-word starting a 32-bit Thumb-2 instruction has 0b11101, 0b11110 or 0b11111 in [15:11].
bool isWideThumbPrefix(uint16_t hw) { return (hw >> 11) >= 0x1D; }

// Unicorn passes an offset into the mapped region; adding the base kept in the cookie gives the
// absolute address that handlers expect.
uint64_t mmioReadThunk(uc_engine*, uint64_t offset, unsigned size, void* user) {
  auto* cookie = static_cast<std::pair<MmioHandler*, uint32_t>*>(user);
  return cookie->first->mmioRead(cookie->second + static_cast<uint32_t>(offset), size);
}

void mmioWriteThunk(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
  auto* cookie = static_cast<std::pair<MmioHandler*, uint32_t>*>(user);
  cookie->first->mmioWrite(cookie->second + static_cast<uint32_t>(offset), size,
                           static_cast<uint32_t>(value));
}

}  // namespace

Cpu::Cpu(Scheduler& scheduler, BoundaryClient& client)
    : scheduler_(scheduler), client_(client), flash_(kFlashSize, 0xFF), flashBlockCounts_(kFlashSize / 2, 0) {
  // UC_MODE_MCLASS would give a Cortex-M33; Thumb mode plus the explicit model gives the M3.
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "uc_open");
  // The model can be chosen only before the engine initialises, so this comes ahead of the first
  // mapping.
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3), "set CPU model");
  int model = -1;
  check(uc_ctl_get_cpu_model(uc_, &model), "get CPU model");
  if (model != UC_CPU_ARM_CORTEX_M3) throw std::runtime_error("CPU model is not the Cortex-M3");

  check(uc_mem_map(uc_, kSramBase, kSramSize, UC_PROT_ALL), "map SRAM");
  checkModel();

  // The engine uses this buffer directly, without a copy, so flash_ must never be resized. The
  // mapping ends at 62 KiB, leaving the settings pages free for mapMmio.
  check(uc_mem_map_ptr(uc_, kFlashBase, kSettingsAreaOffset, UC_PROT_READ | UC_PROT_EXEC, flash_.data()),
        "map flash");
  check(uc_mem_map_ptr(uc_, 0, kSettingsAreaOffset, UC_PROT_READ | UC_PROT_EXEC, flash_.data()),
        "map flash alias");
  check(uc_mem_map(uc_, kTrampoline, kTrampolinePageSize, UC_PROT_READ | UC_PROT_EXEC),
        "map trampoline");
  const uint16_t loop = kThumbBranchToSelf;
  // onBlock stops on this address before the instruction runs; the word is there so that the
  // engine has valid code to translate.
  check(uc_mem_write(uc_, kTrampoline, &loop, sizeof loop), "write trampoline");

  uc_hook hook;
  // A begin address above the end address (1, 0) makes the hook fire for blocks at any address.
  check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Cpu::blockHook), this, 1, 0),
        "block hook");
}

Cpu::~Cpu() {
  if (uc_) uc_close(uc_);
}

// Two instructions that tell an M3 from the cores Unicorn may silently give instead: MRS of
// PRIMASK exists only on M-profile cores, SADD8 (DSP) only on M4 and later and on A-profile.
void Cpu::checkModel() {
  const uint16_t mrsPrimask[] = {0xF3EF, 0x8010};  // mrs r0, primask
  const uint16_t sadd8[] = {0xFA80, 0xF000};       // sadd8 r0, r0, r0
  auto runOne = [this](const uint16_t* code) {
    uc_mem_write(uc_, kSramBase, code, 4);
    // An "until" address, not an instruction count: a count installs a hook whose later removal
    // flushes every translated block.
    const uc_err err = uc_emu_start(uc_, kSramBase | 1, kSramBase + 4, 0, 0);
    attention_ = true;
    return err;
  };
  // The block hook is not installed yet, so these run uncounted.
  if (runOne(mrsPrimask) != UC_ERR_OK) throw std::runtime_error("core is not an M-profile core");
  if (runOne(sadd8) != UC_ERR_INSN_INVALID) throw std::runtime_error("core has DSP instructions: not a Cortex-M3");
  const std::vector<uint8_t> zeros(kSramSize, 0);
  uc_mem_write(uc_, kSramBase, zeros.data(), zeros.size());
}

// Takes the address in the 0x08000000 view; one from the alias at 0 would wrap in the subtraction.
// Translations are kept per address, so both views are dropped. For 0x08000400 and size 0x400,
// count entries 0x200 to 0x3FF are cleared.
void Cpu::flashChanged(uint32_t address, uint32_t size) {
  const uint32_t offset = address - kFlashBase;
  uc_ctl_remove_cache(uc_, address, address + size);
  uc_ctl_remove_cache(uc_, offset, offset + size);
  std::fill(flashBlockCounts_.begin() + offset / 2, flashBlockCounts_.begin() + (offset + size) / 2, 0);
}

void Cpu::mapMmio(uint32_t base, uint32_t size, MmioHandler& handler) {
  // The engine keeps the raw pointer, so each cookie has its own heap allocation, which stays put
  // when mmioCookies_ grows.
  auto cookie = std::make_unique<std::pair<MmioHandler*, uint32_t>>(&handler, base);
  check(uc_mmio_map(uc_, base, size, mmioReadThunk, cookie.get(), mmioWriteThunk, cookie.get()),
        "map registers");
  mmioCookies_.push_back(std::move(cookie));
}

void Cpu::blockHook(uc_struct*, uint64_t address, uint32_t size, void* self) {
  static_cast<Cpu*>(self)->onBlock(address, size);
}

// The stops ahead of the counting leave the block neither charged nor run, so a run resumed at the
// same PC meets it here again, including the watch test.
void Cpu::onBlock(uint64_t address, uint32_t size) {
  auto stopHere = [this](Stop why) {
    stop_ = why;
    uc_emu_stop(uc_);
  };
  if (address == kTrampoline) return stopHere(Stop::Trampoline);
  for (uint32_t w : watch_) {
    if (w && w == address && client_.watchedBlock(w)) return stopHere(Stop::Boundary);
  }
  // Due events run before the attention test, so one that calls requestAttention is answered at
  // this same boundary.
  if (scheduler_.now() >= scheduler_.nextEventTime()) scheduler_.runDue();
  if (attention_) {
    // Cleared before asking, so a request made inside stopAtBoundary survives until the next
    // boundary.
    attention_ = false;
    if (client_.stopAtBoundary()) return stopHere(Stop::Boundary);
  }
  // The limit is an absolute scheduler time tested only between blocks, so a run can pass it by up
  // to one block's cycles.
  if (scheduler_.now() >= limit_) return stopHere(Stop::Limit);

  const auto addr = static_cast<uint32_t>(address);
  const uint32_t n = countInstructions(addr, size);
  instructions_ += n;
  // The remainder carries fractions over to the next block: at 5 quarters, a block of 3
  // instructions makes 15, so 3 cycles and 3 left; the next makes 18, so 4 cycles and 2 left.
  const uint32_t quarters = n * cpiQuarters_ + quarterRemainder_;
  quarterRemainder_ = quarters & 3;
  scheduler_.advanceTo(scheduler_.now() + quarters / 4);
  lastBlock_ = addr;
  lastBlockSize_ = size;
  if (size == 2 && addr >= kFlashBase && addr < kFlashBase + kFlashSize) {
    uint16_t hw;
    std::memcpy(&hw, &flash_[addr - kFlashBase], 2);
    if (hw == kThumbBranchToSelf) {
      selfLoop_ = addr;
      return stopHere(Stop::SelfLoop);
    }
  }
}

uint32_t Cpu::countInstructions(uint32_t address, uint32_t size) {
  const bool inFlash = address >= kFlashBase && address + size <= kFlashBase + kFlashSize;
  uint16_t* cached = inFlash ? &flashBlockCounts_[(address - kFlashBase) / 2] : nullptr;
  if (cached && *cached) return *cached;
  std::vector<uint16_t> code((size + 1) / 2);
  uc_mem_read(uc_, address, code.data(), size);
  uint32_t n = 0;
  // A wide instruction skips its second half-word but counts once: F3EF 8010 E7FE gives 2.
  for (size_t i = 0; i < code.size(); ++i, ++n) {
    if (isWideThumbPrefix(code[i])) ++i;
  }
  if (cached) *cached = static_cast<uint16_t>(n);
  return n;
}

namespace {

// Whether a Thumb instruction accesses data memory, and in which direction (ARMv7-M A5.2, A5.3).
enum class Access { None, Load, Store };

// Only accesses that can reach a register block count: literal loads (PC-relative) read the
// code's constants, and SP-relative ones and PUSH/POP the stack in SRAM, so they are left out.
Access classify16(uint16_t hw) {
  // Register-offset forms: bits 11 to 9 are 0 to 2 for the stores and 3 to 7 for the loads, hence
  // the comparison with 0x0600.
  if ((hw & 0xF000) == 0x5000) return (hw & 0x0E00) >= 0x0600 ? Access::Load : Access::Store;
  // Bit 11 marks a load: 0x6801 (ldr r1, [r0]) is a Load, 0x6001 a Store.
  if ((hw & 0xE000) == 0x6000 || (hw & 0xF000) == 0x8000 || (hw & 0xF000) == 0xC000) {
    return (hw & 0x0800) ? Access::Load : Access::Store;  // immediate offset, LDM/STM
  }
  return Access::None;
}

constexpr uint16_t kRegisterPc = 15;
constexpr uint16_t kRegisterSp = 13;

Access classify32(uint16_t hw1) {
  const uint16_t rn = hw1 & 0x000F;
  if (rn == kRegisterPc || rn == kRegisterSp) return Access::None;
  // The masks cover F8xx, F9xx, E8xx and E9xx, where bit 4 marks a load: F8D0 is a Load, F8C0 a
  // Store.
  if ((hw1 & 0xFE00) == 0xF800 || (hw1 & 0xFE00) == 0xE800) {
    return (hw1 & 0x0010) ? Access::Load : Access::Store;  // single, multiple and dual transfers
  }
  return Access::None;
}

}  // namespace

// start must be an instruction boundary, such as lastBlock(), or half-words would be paired
// wrongly. Unreadable memory gives an empty list.
std::vector<uint32_t> Cpu::memoryInstructions(uint32_t start, uint32_t size, bool write) const {
  std::vector<uint16_t> code((size + 1) / 2);
  std::vector<uint32_t> found;
  if (uc_mem_read(uc_, start, code.data(), size) != UC_ERR_OK) return found;
  const Access wanted = write ? Access::Store : Access::Load;
  for (size_t i = 0; i < code.size(); ++i) {
    const uint32_t at = start + 2 * static_cast<uint32_t>(i);
    const bool wide = isWideThumbPrefix(code[i]);
    if ((wide ? classify32(code[i]) : classify16(code[i])) == wanted) found.push_back(at);
    if (wide) ++i;
  }
  return found;
}

Cpu::Result Cpu::run(Cycles limit) {
  limit_ = limit;
  stop_ = Stop::Limit;
  // The PC reads back without the Thumb bit, which the engine needs to start in Thumb state.
  const uc_err err = uc_emu_start(uc_, pc() | 1, 0, 0, 0);
  Result result;
  result.stop = stop_;
  // An engine error overrides stop_, which the hook doesn't set for a fault; the faulting block
  // has already been charged in full.
  if (err != UC_ERR_OK) {
    result.stop = Stop::Fault;
    result.ucError = err;
    result.faultText = uc_strerror(err);
  }
  return result;
}

uint32_t Cpu::reg(int ucReg) const {
  uint32_t v = 0;
  uc_reg_read(uc_, ucReg, &v);
  return v;
}

void Cpu::setReg(int ucReg, uint32_t value) { uc_reg_write(uc_, ucReg, &value); }

CoreRegisters Cpu::registers() const {
  CoreRegisters regs;
  // Unicorn numbers R0 to R12 consecutively; SP, LR and PC are read by their own names.
  for (int i = 0; i <= 12; ++i) regs.r[i] = reg(UC_ARM_REG_R0 + i);
  regs.r[13] = reg(UC_ARM_REG_SP);
  regs.r[14] = reg(UC_ARM_REG_LR);
  regs.r[15] = reg(UC_ARM_REG_PC);
  regs.xpsr = reg(UC_ARM_REG_XPSR);
  regs.primask = reg(UC_ARM_REG_PRIMASK);
  return regs;
}

uint32_t Cpu::pc() const { return reg(UC_ARM_REG_PC); }
void Cpu::setPc(uint32_t address) { setReg(UC_ARM_REG_PC, address | 1); }

uint32_t Cpu::read32(uint32_t address) const {
  uint32_t v = 0;
  readMemory(address, &v, 4);
  return v;
}

void Cpu::write32(uint32_t address, uint32_t value) { writeMemory(address, &value, 4); }

void Cpu::readMemory(uint32_t address, void* out, size_t size) const {
  // A failed read yields zeros, so read32 can't tell unmapped memory from a stored 0, whereas a
  // failed write throws.
  if (uc_mem_read(uc_, address, out, size) != UC_ERR_OK) std::memset(out, 0, size);
}

void Cpu::writeMemory(uint32_t address, const void* data, size_t size) {
  check(uc_mem_write(uc_, address, data, size), "memory write");
}

}  // namespace emu
