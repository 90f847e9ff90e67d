// Unicorn-based Cortex-M3 core with block-level instruction counting.
#include "emu/emu_cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tipctl::emu {
namespace {

constexpr uint32_t kTrampolinePageSize = 0x1000;
constexpr uint16_t kThumbBranchToSelf = 0xE7FE;  // "b ." (B T2, imm11 = -2)

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// A half-word starting a 32-bit Thumb-2 instruction has 0b11101, 0b11110 or 0b11111 in [15:11].
bool isWideThumbPrefix(uint16_t hw) { return (hw >> 11) >= 0x1D; }

}  // namespace

struct MmioThunks {
  static uint64_t read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    auto* c = static_cast<Cpu::MmioCookie*>(user);
    const uint32_t address = c->base + static_cast<uint32_t>(offset);
    const uint32_t value = c->handler->mmioRead(address, size);
    for (const auto& observe : c->cpu->mmioObservers_) observe(address, size, value, false);
    return value;
  }
  static void write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    auto* c = static_cast<Cpu::MmioCookie*>(user);
    const uint32_t address = c->base + static_cast<uint32_t>(offset);
    c->handler->mmioWrite(address, size, static_cast<uint32_t>(value));
    for (const auto& observe : c->cpu->mmioObservers_)
      observe(address, size, static_cast<uint32_t>(value), true);
  }
};

Cpu::Cpu(Scheduler& scheduler, BoundaryClient& client)
    : scheduler_(scheduler),
      client_(client),
      flash_(kFlashSize, 0xFF),
      flashBlockCounts_(kFlashSize / 2) {
  // UC_MODE_MCLASS would give a Cortex-M33; Thumb mode plus the explicit model gives the M3.
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "uc_open");
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3), "set CPU model");
  int model = -1;
  check(uc_ctl_get_cpu_model(uc_, &model), "get CPU model");
  if (model != UC_CPU_ARM_CORTEX_M3) throw std::runtime_error("CPU model is not the Cortex-M3");

  check(uc_mem_map(uc_, kSramBase, kSramSize, UC_PROT_ALL), "map SRAM");
  checkModel();
  sramStores_ = SramStores(uc_, kSramBase, kSramSize);

  check(uc_mem_map_ptr(uc_, kFlashBase, kSettingsAreaOffset, UC_PROT_READ | UC_PROT_EXEC,
                       flash_.data()),
        "map flash");
  check(uc_mem_map_ptr(uc_, 0, kSettingsAreaOffset, UC_PROT_READ | UC_PROT_EXEC, flash_.data()),
        "map flash alias");
  check(uc_mem_map(uc_, kTrampoline, kTrampolinePageSize, UC_PROT_READ | UC_PROT_EXEC),
        "map trampoline");
  const uint16_t loop = kThumbBranchToSelf;
  check(uc_mem_write(uc_, kTrampoline, &loop, sizeof loop), "write trampoline");

  uc_hook hook;
  check(
      uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Cpu::blockHook), this, 1, 0),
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
  if (runOne(sadd8) != UC_ERR_INSN_INVALID)
    throw std::runtime_error("core has DSP instructions: not a Cortex-M3");
  // Writing SRAM drops the blocks translated from it: from here on SRAM holds no translated code
  // but what the block hook sees (see sram_stores.h).
  const std::vector<uint8_t> zeros(kSramSize, 0);
  uc_mem_write(uc_, kSramBase, zeros.data(), zeros.size());
}

void Cpu::flashChanged(uint32_t address, uint32_t size) {
  const uint32_t offset = address - kFlashBase;
  uc_ctl_remove_cache(uc_, address, address + size);
  uc_ctl_remove_cache(uc_, offset, offset + size);
  std::fill(flashBlockCounts_.begin() + offset / 2, flashBlockCounts_.begin() + (offset + size) / 2,
            BlockCount{});
}

void Cpu::mapMmio(uint32_t base, uint32_t size, MmioHandler& handler) {
  auto cookie = std::make_unique<MmioCookie>(MmioCookie{this, &handler, base});
  check(
      uc_mmio_map(uc_, base, size, MmioThunks::read, cookie.get(), MmioThunks::write, cookie.get()),
      "map registers");
  mmioCookies_.push_back(std::move(cookie));
  mmioRegions_.push_back(MmioRegion{base, size, &handler});
}

const Cpu::MmioRegion* Cpu::mmioAt(uint32_t address) const {
  for (const MmioRegion& r : mmioRegions_) {
    if (address >= r.base && address - r.base < r.size) return &r;
  }
  return nullptr;
}

bool Cpu::debugRead(uint32_t address, uint8_t* out, size_t size) {
  for (size_t i = 0; i < size;) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (const MmioRegion* r = mmioAt(a)) {
      const uint32_t word = r->handler->mmioRead(a & ~3u, 4);
      for (uint32_t b = a & 3u; b < 4 && i < size; ++b, ++i)
        out[i] = static_cast<uint8_t>(word >> (8 * b));
      continue;
    }
    if (uc_mem_read(uc_, a, out + i, 1) != UC_ERR_OK) return false;
    ++i;
  }
  return true;
}

bool Cpu::debugWrite(uint32_t address, const uint8_t* data, size_t size) {
  auto program = [](uint32_t a) { return a >= kFlashBase && a < kFlashBase + kSettingsAreaOffset; };
  auto ram = [](uint32_t a) { return a >= kSramBase && a < kSramBase + kSramSize; };
  // The whole range first: a write that cannot end leaves every byte as it was.
  for (size_t i = 0; i < size; ++i) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (!mmioAt(a) && !program(a) && !ram(a)) return false;
  }
  for (size_t i = 0; i < size;) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (const MmioRegion* r = mmioAt(a)) {
      // Whole words through the model, the bytes not written keeping what the model reads back.
      uint32_t word = r->handler->mmioRead(a & ~3u, 4);
      for (uint32_t b = a & 3u; b < 4 && i < size; ++b, ++i) {
        word = (word & ~(0xFFu << (8 * b))) | (static_cast<uint32_t>(data[i]) << (8 * b));
      }
      r->handler->mmioWrite(a & ~3u, 4, word);
      continue;
    }
    if (program(a)) {
      flash_[a - kFlashBase] = data[i];
      flashChanged(a & ~1u, 2);
    } else {
      uc_mem_write(uc_, a, data + i, 1);
    }
    ++i;
  }
  return true;
}

void Cpu::blockHook(uc_struct*, uint64_t address, uint32_t size, void* self) {
  static_cast<Cpu*>(self)->onBlock(address, size);
}

void Cpu::codeHook(uc_struct*, uint64_t address, uint32_t, void* self) {
  Cpu& cpu = *static_cast<Cpu*>(self);
  cpu.currentInstruction_ = static_cast<uint32_t>(address);
  if (cpu.instructionHook_) cpu.instructionHook_(cpu.currentInstruction_);
}

// Hooks are compiled into the translated blocks: blocks translated before are dropped.
void Cpu::replaceHook(size_t& handle, bool install, int type, void* callback, uint64_t begin,
                      uint64_t end) {
  if (handle) {
    uc_hook_del(uc_, handle);
    handle = 0;
  }
  if (!install) return;
  uc_ctl_flush_tlb(uc_);
  uc_hook added;
  check(uc_hook_add(uc_, &added, type, callback, this, begin, end), "hook");
  handle = added;
}

void Cpu::setInstructionHook(InstructionHook hook) {
  instructionHook_ = std::move(hook);
  updateCodeHook();
}

void Cpu::trackInstructions(bool on) {
  trackInstructions_ = on;
  updateCodeHook();
}

void Cpu::updateCodeHook() {
  const bool wanted = instructionHook_ || trackInstructions_;
  if (wanted == (codeHookHandle_ != 0)) return;
  replaceHook(codeHookHandle_, wanted, UC_HOOK_CODE, reinterpret_cast<void*>(&Cpu::codeHook), 1, 0);
}

void Cpu::stopBeforeInstruction() {
  stop_ = Stop::Instruction;
  prepaidFrom_ = currentInstruction_;
  prepaidEnd_ = lastBlock_ + lastBlockSize_;
  uc_emu_stop(uc_);
}

void Cpu::accessHook(uc_struct*, int type, uint64_t address, int size, int64_t, void* self) {
  static_cast<Cpu*>(self)->accessHook_(static_cast<uint32_t>(address), static_cast<unsigned>(size),
                                       type == UC_MEM_WRITE);
}

void Cpu::setSramAccessHook(AccessHook hook) {
  accessHook_ = std::move(hook);
  replaceHook(accessHookHandle_, static_cast<bool>(accessHook_),
              UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Cpu::accessHook),
              kSramBase, kSramBase + kSramSize - 1);
}

void Cpu::onBlock(uint64_t address, uint32_t size) {
  auto stopHere = [this, address](Stop why) {
    stop_ = why;
    stoppedBefore_ = static_cast<uint32_t>(address);
    stoppedAtBlock_ = true;
    uc_emu_stop(uc_);
  };
  if (address == kTrampoline) return stopHere(Stop::Trampoline);
  sramStores_.codeAt(static_cast<uint32_t>(address), size);
  if (--blocksToRelease_ == 0) {
    blocksToRelease_ = kBlocksPerRelease;
    sramStores_.release();
  }
  for (uint32_t w : watch_) {
    if (w && w == address && client_.watchedBlock(w)) return stopHere(Stop::Boundary);
  }
  if (scheduler_.now() >= scheduler_.nextEventTime()) scheduler_.runDue();
  if (attention_) {
    attention_ = false;
    if (client_.stopAtBoundary()) return stopHere(Stop::Boundary);
  }
  if (scheduler_.now() >= limit_) return stopHere(Stop::Limit);

  const auto addr = static_cast<uint32_t>(address);
  // The rest of a block a debugger stopped in was charged with the whole block.
  const bool prepaid = addr == prepaidFrom_ && addr + size == prepaidEnd_;
  prepaidFrom_ = prepaidEnd_ = 0;
  uint32_t n = 0;
  if (!prepaid) {  // a flash block's count from the cache without a call: the usual case
    const uint32_t offset = addr - kFlashBase;
    const BlockCount* cached = offset < kFlashSize ? &flashBlockCounts_[offset / 2] : nullptr;
    n = cached && cached->size == size ? cached->instructions : countInstructions(addr, size);
  }
  instructions_ += n;
  const uint32_t quarters = n * cpiQuarters_ + quarterRemainder_;
  quarterRemainder_ = quarters & 3;
  scheduler_.advanceTo(scheduler_.now() + quarters / 4);
  if (blockObserver_) blockObserver_(addr, n, quarters / 4);
  lastBlock_ = addr;
  if (!codeHookHandle_) currentInstruction_ = addr;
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

// Decodes the block's widths and, for flash, caches the count (the block hook reads the cache).
uint32_t Cpu::countInstructions(uint32_t address, uint32_t size) {
  const bool inFlash = address >= kFlashBase && address + size <= kFlashBase + kFlashSize;
  BlockCount* cached = inFlash ? &flashBlockCounts_[(address - kFlashBase) / 2] : nullptr;
  if (cached && cached->size == size) return cached->instructions;
  std::vector<uint16_t> code((size + 1) / 2);
  uc_mem_read(uc_, address, code.data(), size);
  uint32_t n = 0;
  for (size_t i = 0; i < code.size(); ++i, ++n) {
    if (isWideThumbPrefix(code[i])) ++i;
  }
  if (cached) *cached = BlockCount{static_cast<uint16_t>(size), static_cast<uint16_t>(n)};
  return n;
}

namespace {

// Whether a Thumb instruction accesses data memory, and in which direction (ARMv7-M A5.2, A5.3).
enum class Access { None, Load, Store };

// Only accesses that can reach a register block count: literal loads (PC-relative) read the
// code's constants, and SP-relative ones and PUSH/POP the stack in SRAM, so they are left out.
Access classify16(uint16_t hw) {
  if ((hw & 0xF000) == 0x5000) return (hw & 0x0E00) >= 0x0600 ? Access::Load : Access::Store;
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
  if ((hw1 & 0xFE00) == 0xF800 || (hw1 & 0xFE00) == 0xE800) {
    return (hw1 & 0x0010) ? Access::Load : Access::Store;  // single, multiple and dual transfers
  }
  return Access::None;
}

}  // namespace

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
  stoppedAtBlock_ = false;
  const uc_err err = uc_emu_start(uc_, pc() | 1, 0, 0, 0);
  // A stop asked for in the block hook leaves the block unrun. Without a code hook Unicorn
  // puts the PC back at the block's start; with one it trusts the PC the code hook last synced,
  // which is the previous block's final instruction: resuming there would run it a second time.
  if (err == UC_ERR_OK && stoppedAtBlock_) setPc(stoppedBefore_);
  Result result;
  result.stop = stop_;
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
  if (uc_mem_read(uc_, address, out, size) != UC_ERR_OK) std::memset(out, 0, size);
}

void Cpu::writeMemory(uint32_t address, const void* data, size_t size) {
  check(uc_mem_write(uc_, address, data, size), "memory write");
}

}  // namespace tipctl::emu
