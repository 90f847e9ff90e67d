// NOR semantics of the settings page and its file image.
#include "flash_page.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace tipctl::world {

bool FlashPage::powered() {
  if (powerCut_) return false;
  if (operationsLeft_ == 0) {
    powerCut_ = true;
    return false;
  }
  if (operationsLeft_ != std::numeric_limits<uint32_t>::max()) --operationsLeft_;
  ++operationCount_;
  return true;
}

FlashPage::Result FlashPage::erase() {
  if (!powered()) return Result::PowerCut;
  if (locked_) {
    writeProtectErrorFlag_ = true;
    return Result::Locked;
  }
  image_.fill(0xFF);
  ++eraseCount_;
  return Result::Ok;
}

FlashPage::Result FlashPage::programHalfWord(uint32_t address, uint16_t value) {
  if (!contains(address) || (address & 1u) != 0) return Result::BadAddress;
  if (!powered()) return Result::PowerCut;
  if (locked_) {
    writeProtectErrorFlag_ = true;
    return Result::Locked;
  }
  const uint32_t offset = address - kBaseAddress;
  if (halfWordAt(offset) != kErasedHalfWord && value != 0x0000u) {
    programErrorFlag_ = true;
    return Result::ProgramError;
  }
  image_[offset] = static_cast<uint8_t>(value & 0xFFu);
  image_[offset + 1] = static_cast<uint8_t>(value >> 8);
  return Result::Ok;
}

bool FlashPage::loadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    image_.fill(0xFF);
    return true;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != kSize) return false;
  for (uint32_t i = 0; i < kSize; ++i) image_[i] = static_cast<uint8_t>(bytes[i]);
  return true;
}

bool FlashPage::saveFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image_.data()), kSize);
  return static_cast<bool>(out);
}

}  // namespace tipctl::world
