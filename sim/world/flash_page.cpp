// NOR semantics of the settings flash and its file image.
#include "flash_page.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace tipctl::world {

// With 0 the very next operation fails. Dropping `cutInside_` makes powerFor() report that failure
// as Off, so the cells stay untouched.
void FlashPage::cutPowerAfter(uint32_t operations) {
  operationsLeft_ = operations;
  cutInside_.reset();
}

void FlashPage::cutPowerInside(uint32_t operations, const PartialOperation& where) {
  operationsLeft_ = operations;
  cutInside_ = where;
}

// The operation and erase counters run on across a power cycle; only the lock, error flags and cut
// plan are reset.
void FlashPage::powerUp() {
  locked_ = true;
  powerCut_ = false;
  clearErrorFlags();
  operationsLeft_ = std::numeric_limits<uint32_t>::max();
  cutInside_.reset();
}

// After cutPowerInside(2, where) two calls give On, the third FailsDuring and later ones Off;
// after cutPowerAfter(2) the third is already Off. FailsDuring is returned only while `cutInside_`
// holds a value, so callers may dereference it.
FlashPage::Power FlashPage::powerFor() {
  if (powerCut_) return Power::Off;
  if (operationsLeft_ == 0) {
    powerCut_ = true;
    if (!cutInside_) return Power::Off;
    ++operationCount_;
    return Power::FailsDuring;
  }
  // The maximum stands for no planned cut and must not count down.
  if (operationsLeft_ != std::numeric_limits<uint32_t>::max()) --operationsLeft_;
  ++operationCount_;
  return Power::On;
}

FlashPage::Page* FlashPage::pageOf(uint32_t address) {
  if (!contains(address)) return nullptr;
  return address >= kBaseAddress ? &settings_ : &backup_;
}

// The address is not checked here, so the caller must keep it inside the two pages.
const volatile uint8_t* FlashPage::memory(uint32_t address) const {
  const Page& page = address >= kBaseAddress ? settings_ : backup_;
  const uint32_t start = address >= kBaseAddress ? kBaseAddress : kBackupAddress;
  return page.data() + (address - start);
}

FlashPage::Result FlashPage::erase(uint32_t pageAddress) {
  Page* page = pageOf(pageAddress);
  // A bad address is refused before powerFor(), so it neither counts as an operation nor brings a
  // planned cut nearer.
  if (!page || (pageAddress - kAreaAddress) % kSize != 0) return Result::BadAddress;
  const Power power = powerFor();
  if (power == Power::Off) return Result::PowerCut;
  if (locked_) {
    writeProtectErrorFlag_ = true;
    return Result::Locked;
  }
  ++eraseCount_;
  if (page == &backup_) ++backupEraseCount_;
  if (power == Power::FailsDuring) {
    eraseCutShort(*page, *cutInside_);
    return Result::PowerCut;
  }
  page->fill(0xFF);
  return Result::Ok;
}

FlashPage::Result FlashPage::programHalfWord(uint32_t address, uint16_t value) {
  Page* page = pageOf(address);
  if (!page || (address & 1u) != 0) return Result::BadAddress;
  const Power power = powerFor();
  if (power == Power::Off) return Result::PowerCut;
  // Tested after powerFor(), so a refused program still uses up one of the operations before a
  // cut.
  if (locked_) {
    writeProtectErrorFlag_ = true;
    return Result::Locked;
  }
  // The pages adjoin, so one modulo serves both: 0x0800FC02 is 0x402 into the area and gives
  // offset 2.
  const uint32_t offset = (address - kAreaAddress) % kSize;
  uint8_t* cell = page->data() + offset;
  const auto before = static_cast<uint16_t>(cell[0] | (cell[1] << 8));
  if (before != kErasedHalfWord && value != 0x0000u) {
    programErrorFlag_ = true;
    return Result::ProgramError;
  }
  // Programming can only clear bits, hence the AND: 0xFFFF takes 0x1234 whole, and 0x0000 clears
  // any cell.
  const uint16_t after = power == Power::FailsDuring ? programCutShort(before, value, *cutInside_)
                                                     : static_cast<uint16_t>(before & value);
  cell[0] = static_cast<uint8_t>(after & 0xFFu);
  cell[1] = static_cast<uint8_t>(after >> 8);
  return power == Power::FailsDuring ? Result::PowerCut : Result::Ok;
}

bool FlashPage::loadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    settings_.fill(0xFF);
    backup_.fill(0xFF);
    return true;
  }
  // One byte past both pages tells a file too long, without reading the rest of it.
  std::vector<char> bytes(kAreaSize + 1);
  // A shorter file sets the stream's fail state, so the size is judged by gcount() alone.
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return loadBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<size_t>(in.gcount()));
}

bool FlashPage::loadBytes(const uint8_t* bytes, size_t size) {
  if (size != kSize && size != kAreaSize) return false;
  std::copy(bytes, bytes + kSize, settings_.begin());
  if (size == kAreaSize) {
    std::copy(bytes + kSize, bytes + kAreaSize, backup_.begin());
  } else {
    backup_.fill(0xFF);
  }
  return true;
}

bool FlashPage::saveFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The settings page must come first, since loadBytes() reads the first 1 KiB as that page.
  out.write(reinterpret_cast<const char*>(settings_.data()), kSize);
  out.write(reinterpret_cast<const char*>(backup_.data()), kSize);
  return static_cast<bool>(out);
}

}  // namespace tipctl::world
