// A core for gdb's packet handler over plain arrays, laid out as the chip: flash at 0x08000000,
// RAM at 0x20000000, nothing elsewhere. It counts what is written, so that a refused packet can be
// seen to have changed nothing, and it aborts on a call the handler promises never to make (a
// register outside the description, a range that wraps or is longer than a packet carries), so
// that the fuzz target finds one.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "emu/gdb_framing.h"
#include "emu/gdb_target.h"

namespace tipctl::emu {

class FakeGdbTarget final : public GdbTarget {
 public:
  static constexpr uint32_t kFlashBase = 0x08000000u;
  static constexpr uint32_t kRamBase = 0x20000000u;

  std::array<uint32_t, kGdbRegisterCount> registers{};
  std::vector<uint8_t> flash = std::vector<uint8_t>(62 * 1024, 0xFF);
  std::vector<uint8_t> ram = std::vector<uint8_t>(20 * 1024, 0);
  int registerWrites = 0;
  int memoryWrites = 0;
  int resets = 0;

  uint32_t readRegister(int number) override { return registers[checked(number)]; }
  void writeRegister(int number, uint32_t value) override {
    registers[checked(number)] = value;
    ++registerWrites;
  }
  bool readMemory(uint32_t address, uint8_t* out, uint32_t size) override {
    const uint8_t* at = bytes(address, size);
    if (at) std::memcpy(out, at, size);
    return at != nullptr;
  }
  bool writeMemory(uint32_t address, const uint8_t* data, uint32_t size) override {
    uint8_t* at = bytes(address, size);
    if (!at) return false;
    std::memcpy(at, data, size);
    ++memoryWrites;
    return true;
  }
  bool watchable(uint32_t address, uint32_t size) const override {
    return address >= kRamBase && uint64_t{address} + size <= kRamBase + uint64_t{ram.size()};
  }
  void reset() override { ++resets; }

 private:
  static size_t checked(int number) {
    if (number < 0 || number >= kGdbRegisterCount) std::abort();
    return static_cast<size_t>(number);
  }
  // The bytes of a range that lies whole in flash or RAM; null otherwise.
  uint8_t* bytes(uint32_t address, uint32_t size) {
    if (size == 0 || size > GdbFramer::kMaxPacketBody / 2 ||
        uint64_t{address} + size > (1ull << 32))
      std::abort();
    for (auto [base, memory] : {std::pair{kFlashBase, &flash}, std::pair{kRamBase, &ram}}) {
      if (address >= base && uint64_t{address} + size <= base + uint64_t{memory->size()})
        return memory->data() + (address - base);
    }
    return nullptr;
  }
};

}  // namespace tipctl::emu
