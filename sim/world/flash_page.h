// The settings flash as NOR flash: the settings page (1 KiB at 0x0800FC00) and the backup page
// below it (0x0800F800), both erased to 0xFF, taking half-word programs only into erased cells,
// behind a lock, with an injectable power cut between or inside operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "world/nor_cells.h"

namespace tipctl::world {

class FlashPage {
 public:
  static constexpr uint32_t kBaseAddress = 0x0800FC00u;  // the settings page
  static constexpr uint32_t kSize = 1024u;               // one page
  static constexpr uint32_t kBackupAddress = kBaseAddress - kSize;
  static constexpr uint32_t kAreaAddress = kBackupAddress;  // lowest address of both pages
  static constexpr uint32_t kAreaSize = 2 * kSize;
  static constexpr uint16_t kErasedHalfWord = 0xFFFFu;
  // Typical durations on the chip; the chip model lets this much time pass per operation.
  static constexpr uint64_t kEraseNs = 20'000'000u;
  static constexpr uint64_t kProgramNs = 50'000u;

  using Page = std::array<uint8_t, kSize>;

  enum class Result : uint8_t {
    Ok,
    Locked,        // write-protection error flag: the flash was not unlocked
    ProgramError,  // programming error flag: the cell was not erased (and the data not 0x0000)
    BadAddress,    // outside both pages, not half-word aligned, or (erase) not a page start
    PowerCut,      // the power failed before or during this operation
  };

  FlashPage() {
    settings_.fill(0xFF);
    backup_.fill(0xFF);
  }

  void unlock() { locked_ = false; }
  void lock() { locked_ = true; }
  bool locked() const { return locked_; }

  // Erases the page starting at `pageAddress` to 0xFF.
  Result erase(uint32_t pageAddress);
  // Programs one half-word at `address` (absolute, inside a page, even). An erased cell takes
  // any value; a programmed cell takes only 0x0000, as on the chip.
  Result programHalfWord(uint32_t address, uint16_t value);

  bool contains(uint32_t address) const {
    return address >= kAreaAddress && address - kAreaAddress < kAreaSize;
  }
  // A half-word of the settings page, `offset` bytes into it.
  uint16_t halfWordAt(uint32_t offset) const {
    return static_cast<uint16_t>(settings_[offset] | (settings_[offset + 1] << 8));
  }
  const Page& image() const { return settings_; }
  Page& image() { return settings_; }
  const Page& backupImage() const { return backup_; }
  Page& backupImage() { return backup_; }
  // The byte at `address` (inside one of the pages) and the rest of its page, as the chip's
  // memory map shows them.
  const volatile uint8_t* memory(uint32_t address) const;
  uint8_t byteAt(uint32_t address) const { return memory(address)[0]; }

  // Error flags as the flash interface latches them until cleared.
  bool programErrorFlag() const { return programErrorFlag_; }
  bool writeProtectErrorFlag() const { return writeProtectErrorFlag_; }
  void clearErrorFlags() { programErrorFlag_ = writeProtectErrorFlag_ = false; }

  // After `operations` more erase or program operations the power fails: every later operation
  // has no effect and powerCut() turns true.
  void cutPowerAfter(uint32_t operations);
  // As cutPowerAfter, but the power fails in the middle of the next operation after those:
  // it leaves the bits it had changed by then (see nor_cells.h).
  void cutPowerInside(uint32_t operations, const PartialOperation& where);
  // Power back on: the cells keep what they hold, the flash is locked, no cut is planned.
  void powerUp();
  bool powerCut() const { return powerCut_; }
  // Erase and program operations performed (including refused ones and one cut short, excluding
  // those after a cut).
  uint32_t operationCount() const { return operationCount_; }
  uint32_t eraseCount() const { return eraseCount_; }
  // Erases of the page starting at `pageAddress` alone.
  uint32_t eraseCountOf(uint32_t pageAddress) const {
    return pageAddress == kBackupAddress ? backupEraseCount_ : eraseCount_ - backupEraseCount_;
  }

  // Both pages as one file: the settings page, then the backup page (2 KiB). A missing file loads
  // as erased pages; a 1 KiB file is the settings page alone (the backup page loads erased); a
  // file of another size is refused (returns false, pages unchanged).
  bool loadFile(const std::string& path);
  // The same from the bytes of such a file.
  bool loadBytes(const uint8_t* bytes, size_t size);
  bool saveFile(const std::string& path) const;

 private:
  enum class Power : uint8_t { On, FailsDuring, Off };
  // Counts one operation and tells whether the power holds through it.
  Power powerFor();
  Page* pageOf(uint32_t address);

  Page settings_{};
  Page backup_{};
  bool locked_ = true;
  bool programErrorFlag_ = false;
  bool writeProtectErrorFlag_ = false;
  bool powerCut_ = false;
  uint32_t operationsLeft_ = std::numeric_limits<uint32_t>::max();
  std::optional<PartialOperation> cutInside_;
  uint32_t operationCount_ = 0;
  uint32_t eraseCount_ = 0;
  uint32_t backupEraseCount_ = 0;
};

}  // namespace tipctl::world
