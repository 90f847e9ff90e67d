// The Cortex-M3 core: Debian's Unicorn 2.0.1 opened in Thumb mode with the Cortex-M3 model, its
// memory map, instruction counting per translated block and the stops at block boundaries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scheduler.h"
#include "sram_stores.h"

struct uc_struct;

namespace tipctl::emu {

// Memory-mapped register block seen by the CPU.
class MmioHandler {
 public:
  virtual ~MmioHandler() = default;
  // `address` is absolute; `size` 1, 2 or 4 bytes.
  virtual uint32_t mmioRead(uint32_t address, unsigned size) = 0;
  virtual void mmioWrite(uint32_t address, unsigned size, uint32_t value) = 0;
};

// Asked at a block boundary, when attention was requested, whether the CPU must stop there.
class BoundaryClient {
 public:
  virtual ~BoundaryClient() = default;
  virtual bool stopAtBoundary() = 0;
  // A block starts at a watched address (see Cpu::watch); true stops the CPU before it runs.
  virtual bool watchedBlock(uint32_t address) = 0;
};

struct CoreRegisters {
  std::array<uint32_t, 16> r{};  // r0..r12, sp, lr, pc
  uint32_t xpsr = 0;
  uint32_t primask = 0;
};

class Cpu {
 public:
  friend struct MmioThunks;
  static constexpr uint32_t kFlashBase = 0x08000000u;
  static constexpr uint32_t kFlashSize = 64 * 1024;
  // The last two pages hold the settings and their backup; their owner maps them (see mapMmio),
  // not the flash buffer.
  static constexpr uint32_t kSettingsAreaOffset = kFlashSize - 2 * 1024;
  static constexpr uint32_t kSramBase = 0x20000000u;
  static constexpr uint32_t kSramSize = 20 * 1024;
  // Executable word of ours in the system-memory area; handlers return into it.
  static constexpr uint32_t kTrampoline = 0x1FFFF000u;

  enum class Stop {
    Boundary,     // the client asked for a stop at a block boundary
    Limit,        // the cycle limit was reached
    Trampoline,   // an exception handler returned
    SelfLoop,     // a branch to itself ("b ."): a halt
    Fault,        // the core raised an error (unmapped access, undefined instruction, ...)
    Instruction,  // the instruction hook asked for a stop before an instruction
  };
  struct Result {
    Stop stop = Stop::Limit;
    int ucError = 0;  // uc_err for Stop::Fault
    std::string faultText;
  };

  // Opens the core; fails (throws std::runtime_error) unless the Cortex-M3 model is in force.
  Cpu(Scheduler& scheduler, BoundaryClient& client);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // Flash contents below the settings pages; the CPU sees them at 0x08000000 and at 0.
  uint8_t* flash() { return flash_.data(); }
  // After changing flash bytes that may hold code: forget translated code of that range.
  void flashChanged(uint32_t address, uint32_t size);
  // Maps a register block (address and size 1 KiB aligned).
  void mapMmio(uint32_t base, uint32_t size, MmioHandler& handler);

  // Runs from the current PC until a stop; the cycle counter and the scheduler's due events
  // advance as blocks execute.
  Result run(Cycles limit);
  // Calls the client's watchedBlock whenever a block starts at one of these addresses (at most
  // kWatchSlots; 0 frees a slot).
  static constexpr int kWatchSlots = 3;
  void watch(int slot, uint32_t address) { watch_[slot] = address; }
  // Asks the client at the next block boundary.
  void requestAttention() { attention_ = true; }

  // Called before each instruction runs, with its address (a debugger's breakpoints and single
  // steps, traces); empty removes it. The core runs several times slower while one is installed.
  using InstructionHook = std::function<void(uint32_t address)>;
  void setInstructionHook(InstructionHook hook);
  bool hasInstructionHook() const { return static_cast<bool>(instructionHook_); }
  // With tracking on, currentInstruction() is the address of the instruction running (at the
  // cost of a code hook); off, it is the start of its block.
  void trackInstructions(bool on);
  uint32_t currentInstruction() const { return currentInstruction_; }
  // From the instruction hook: the run stops before that instruction, with the PC on it. The
  // block was charged in full when it began, so its rest is not charged again on resume.
  void stopBeforeInstruction();
  // Called for every data access to SRAM while set (a debugger's watchpoints); empty removes it.
  using AccessHook = std::function<void(uint32_t address, unsigned size, bool write)>;
  void setSramAccessHook(AccessHook hook);

  // Sees every register access the core makes (not the DMA's), after it: the value read or
  // written.
  using MmioObserver =
      std::function<void(uint32_t address, unsigned size, uint32_t value, bool write)>;
  void addMmioObserver(MmioObserver observer) { mmioObservers_.push_back(std::move(observer)); }

  // Sees every block as it is counted: its start, instructions and the cycles charged for them
  // (the same counting as instructions() and the cycle counter). Empty removes it.
  using BlockObserver = std::function<void(uint32_t address, uint32_t instructions, Cycles cycles)>;
  void setBlockObserver(BlockObserver observer) { blockObserver_ = std::move(observer); }

  // A debugger's view of memory: RAM and flash directly, register blocks through their models
  // (word accesses, as the bus would make them). False for an address nothing answers; a write
  // with such an address in its range writes nothing.
  bool debugRead(uint32_t address, uint8_t* out, size_t size);
  bool debugWrite(uint32_t address, const uint8_t* data, size_t size);

  uint32_t reg(int ucReg) const;
  void setReg(int ucReg, uint32_t value);
  CoreRegisters registers() const;
  uint32_t pc() const;
  void setPc(uint32_t address);  // Thumb bit added
  uint32_t read32(uint32_t address) const;
  void write32(uint32_t address, uint32_t value);
  void readMemory(uint32_t address, void* out, size_t size) const;
  void writeMemory(uint32_t address, const void* data, size_t size);

  // Cycles per instruction, in quarter cycles (4 = one cycle per instruction).
  void setQuarterCyclesPerInstruction(uint32_t q) { cpiQuarters_ = q; }
  uint64_t instructions() const { return instructions_; }
  // Start address and size of the block that ran last (an access fault happened in it).
  uint32_t lastBlock() const { return lastBlock_; }
  uint32_t lastBlockSize() const { return lastBlockSize_; }
  // Addresses of the instructions in [start, start + size) that load (write = false) or store
  // (write = true): the candidates for an access reported inside that block.
  std::vector<uint32_t> memoryInstructions(uint32_t start, uint32_t size, bool write) const;
  // Address of the branch-to-itself that stopped the last run.
  uint32_t selfLoopAddress() const { return selfLoop_; }
  // Whether stores to SRAM pages without code skip Unicorn's self-modifying-code check (see
  // sram_stores.h); false with a library other than 2.0.1, which leaves every store checked.
  bool fastSramStores() const { return sramStores_.available(); }

 private:
  static void blockHook(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void codeHook(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void accessHook(uc_struct* uc, int type, uint64_t address, int size, int64_t value,
                         void* self);
  struct MmioRegion {
    uint32_t base;
    uint32_t size;
    MmioHandler* handler;
  };
  const MmioRegion* mmioAt(uint32_t address) const;
  void replaceHook(size_t& handle, bool install, int type, void* callback, uint64_t begin,
                   uint64_t end);
  void onBlock(uint64_t address, uint32_t size);
  uint32_t countInstructions(uint32_t address, uint32_t size);
  void checkModel();

  Scheduler& scheduler_;
  BoundaryClient& client_;
  uc_struct* uc_ = nullptr;
  std::vector<uint8_t> flash_;
  // Instructions of the block last translated at each half-word start address, with its size: a
  // start can begin blocks of other lengths (a code hook makes the translator cut them earlier).
  struct BlockCount {
    uint16_t size = 0;  // 0 = not yet known
    uint16_t instructions = 0;
  };
  std::vector<BlockCount> flashBlockCounts_;
  SramStores sramStores_;
  // Blocks until the SRAM pages' TLB entries are released again: entries filled meanwhile (the
  // TLB is direct-mapped, flash and SRAM pages share its slots) carry the check again.
  static constexpr uint32_t kBlocksPerRelease = 2048;
  uint32_t blocksToRelease_ = 1;
  bool attention_ = true;
  Cycles limit_ = 0;
  Stop stop_ = Stop::Limit;
  uint64_t instructions_ = 0;
  uint32_t cpiQuarters_ = 4;
  uint32_t quarterRemainder_ = 0;
  uint32_t lastBlock_ = 0;
  uint32_t lastBlockSize_ = 0;
  std::array<uint32_t, kWatchSlots> watch_{};
  uint32_t selfLoop_ = 0;
  // Start of the block a stop from the block hook came before (it has not run).
  uint32_t stoppedBefore_ = 0;
  bool stoppedAtBlock_ = false;
  struct MmioCookie {
    Cpu* cpu;
    MmioHandler* handler;
    uint32_t base;
  };
  std::vector<std::unique_ptr<MmioCookie>> mmioCookies_;
  std::vector<MmioObserver> mmioObservers_;
  BlockObserver blockObserver_;
  void updateCodeHook();
  InstructionHook instructionHook_;
  bool trackInstructions_ = false;
  uint32_t currentInstruction_ = 0;
  uint32_t prepaidFrom_ = 0;
  uint32_t prepaidEnd_ = 0;
  size_t codeHookHandle_ = 0;
  AccessHook accessHook_;
  size_t accessHookHandle_ = 0;
  std::vector<MmioRegion> mmioRegions_;
};

}  // namespace tipctl::emu
