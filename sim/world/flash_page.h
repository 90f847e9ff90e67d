// The settings page as NOR flash: 1 KiB at 0x0800FC00 that erases to 0xFF and takes half-word
// programs only into erased cells, behind a lock, with an injectable power cut.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace tipctl::world {

class FlashPage {
 public:
  static constexpr uint32_t kBaseAddress = 0x0800FC00u;
  static constexpr uint32_t kSize = 1024u;
  static constexpr uint16_t kErasedHalfWord = 0xFFFFu;
  // Typical durations on the chip; the chip model lets this much time pass per operation.
  static constexpr uint64_t kEraseNs = 20'000'000u;
  static constexpr uint64_t kProgramNs = 50'000u;

  enum class Result : uint8_t {
    Ok,
    Locked,        // write-protection error flag: the flash was not unlocked
    ProgramError,  // programming error flag: the cell was not erased (and the data not 0x0000)
    BadAddress,    // outside the page or not half-word aligned
    PowerCut,      // the power was cut before this operation: nothing happened
  };

  FlashPage() { image_.fill(0xFF); }

  void unlock() { locked_ = false; }
  void lock() { locked_ = true; }
  bool locked() const { return locked_; }

  // Erases the whole page to 0xFF.
  Result erase();
  // Programs one half-word at `address` (absolute, inside the page, even). An erased cell takes
  // any value; a programmed cell takes only 0x0000, as on the chip.
  Result programHalfWord(uint32_t address, uint16_t value);

  bool contains(uint32_t address) const {
    return address >= kBaseAddress && address - kBaseAddress < kSize;
  }
  uint16_t halfWordAt(uint32_t offset) const {
    return static_cast<uint16_t>(image_[offset] | (image_[offset + 1] << 8));
  }
  const std::array<uint8_t, kSize>& image() const { return image_; }
  std::array<uint8_t, kSize>& image() { return image_; }
  // Start of the page as the chip's memory map shows it.
  const volatile uint8_t* memory() const { return image_.data(); }

  // Error flags as the flash interface latches them until cleared.
  bool programErrorFlag() const { return programErrorFlag_; }
  bool writeProtectErrorFlag() const { return writeProtectErrorFlag_; }
  void clearErrorFlags() { programErrorFlag_ = writeProtectErrorFlag_ = false; }

  // After `operations` more erase or program operations the power fails: every later operation
  // has no effect and powerCut() turns true.
  void cutPowerAfter(uint32_t operations) { operationsLeft_ = operations; }
  bool powerCut() const { return powerCut_; }
  // Erase and program operations performed (including refused ones, excluding those after a cut).
  uint32_t operationCount() const { return operationCount_; }
  uint32_t eraseCount() const { return eraseCount_; }

  // The page image as a 1 KiB file. A missing file loads as an erased page; a file of another
  // size is refused (returns false, page unchanged).
  bool loadFile(const std::string& path);
  bool saveFile(const std::string& path) const;

 private:
  // Counts one operation; false if the power is (now) cut.
  bool powered();

  std::array<uint8_t, kSize> image_{};
  bool locked_ = true;
  bool programErrorFlag_ = false;
  bool writeProtectErrorFlag_ = false;
  bool powerCut_ = false;
  uint32_t operationsLeft_ = std::numeric_limits<uint32_t>::max();
  uint32_t operationCount_ = 0;
  uint32_t eraseCount_ = 0;
};

}  // namespace tipctl::world
