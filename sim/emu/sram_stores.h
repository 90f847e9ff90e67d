// Stores to SRAM without Unicorn's self-modifying-code check on pages that hold no code.
//
// Unicorn 2.0.1 marks every writable RAM page "not dirty" in its TLB and never clears the mark,
// so every guest store to SRAM leaves the translated code for a helper that looks for translated
// blocks to invalidate (allocating and freeing a page collection each time), about three times
// the cost of a register access. The check matters only on pages that hold translated code. The
// library's public API has no control for it, but the library exports its TLB functions: this
// class takes the mark off the TLB entries of SRAM pages that never held code, and gives it back
// to a page as soon as a block runs there. A TLB entry filled again carries the mark again until
// the next release(); a store meanwhile takes the checked path, which is just slower.
#pragma once

#include <bitset>
#include <cstdint>

struct uc_struct;

namespace tipctl::emu {

class SramStores {
 public:
  static constexpr uint32_t kPageSize = 1024;  // the Cortex-M models' TLB page
  static constexpr uint32_t kMaxPages = 64;

  SramStores() = default;
  // `uc` with its SRAM [base, base + size) mapped. Without Unicorn 2.0.1's TLB functions (another
  // version of the library) nothing is released and every store keeps the check.
  SramStores(uc_struct* uc, uint32_t base, uint32_t size);

  bool available() const { return cpu_ != nullptr; }
  // Takes the check off the TLB entries present now of every page that holds no code.
  void release();
  // A block runs at [address, address + size): SRAM pages in that range hold code from now on
  // and keep the check (their TLB entries are dropped, so the next store fills them checked).
  void codeAt(uint32_t address, uint32_t size) {
    if (address - base_ < size_ || address + size - 1 - base_ < size_) markCode(address, size);
  }

 private:
  void markCode(uint32_t address, uint32_t size);

  using SetDirty = void (*)(void* cpu, uint32_t page);
  using FlushPage = void (*)(void* cpu, uint32_t page);
  void* cpu_ = nullptr;
  SetDirty setDirty_ = nullptr;
  FlushPage flushPage_ = nullptr;
  uint32_t base_ = 0;
  uint32_t size_ = 0;
  std::bitset<kMaxPages> code_;
};

}  // namespace tipctl::emu
