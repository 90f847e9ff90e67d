// The Cortex-M3 core: Debian's Unicorn 2.0.1 opened in Thumb mode with the Cortex-M3 model, its
// memory map, instruction counting per translated block and the stops at block boundaries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scheduler.h"

struct uc_struct;

namespace emu {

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
    Boundary,    // the client asked for a stop at a block boundary
    Limit,       // the cycle limit was reached
    Trampoline,  // an exception handler returned
    SelfLoop,    // a branch to itself ("b ."): a halt
    Fault,       // the core raised an error (unmapped access, undefined instruction, ...)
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

 private:
  static void blockHook(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  void onBlock(uint64_t address, uint32_t size);
  uint32_t countInstructions(uint32_t address, uint32_t size);
  void checkModel();

  Scheduler& scheduler_;
  BoundaryClient& client_;
  uc_struct* uc_ = nullptr;
  std::vector<uint8_t> flash_;
  std::vector<uint16_t> flashBlockCounts_;  // per half-word start address; 0 = not yet known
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
  std::vector<std::unique_ptr<std::pair<MmioHandler*, uint32_t>>> mmioCookies_;
};

}  // namespace emu
