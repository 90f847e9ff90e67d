// Base of the register-level peripheral models and the bus that maps them into the CPU's view.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "emu/emu_cpu.h"
#include "fault_report.h"

namespace tipctl::emu {

// One register block. Reads and writes come as aligned words; `lanes` marks the bytes a
// narrower write actually carries (the value is already shifted into place).
class Peripheral {
 public:
  Peripheral(const char* name, uint32_t base, uint32_t size, FaultSink& faults)
      : name_(name), base_(base), size_(size), faults_(faults) {}
  virtual ~Peripheral() = default;

  const char* name() const { return name_; }
  uint32_t base() const { return base_; }
  uint32_t size() const { return size_; }

  virtual uint32_t readRegister(uint32_t offset) = 0;
  virtual void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) = 0;

 protected:
  // Reports an access to a register or bit this model does not implement.
  void unmodelled(uint32_t offset, bool write, uint32_t value, const std::string& what) const {
    faults_.unmodelled(
        AccessFault{base_ + offset, write, value, 4, std::string(name_) + " " + what});
  }
  // True when `value` sets only bits in `modelled`; otherwise reports the register and fails.
  bool onlyModelledBits(uint32_t offset, uint32_t value, uint32_t modelled, const char* reg) const {
    if ((value & ~modelled) == 0) return true;
    char bits[48];
    std::snprintf(bits, sizeof bits, " bits 0x%08x", value & ~modelled);
    unmodelled(offset, true, value, std::string(reg) + bits);
    return false;
  }
  static uint32_t merge(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
  }

 private:
  const char* name_;
  uint32_t base_;
  uint32_t size_;
  FaultSink& faults_;
};

// The APB/AHB peripheral area 0x40000000..0x40023FFF in 1 KiB slots; an access to an empty slot
// is reported as unmodelled.
class PeripheralBus : public MmioHandler {
 public:
  static constexpr uint32_t kBase = 0x40000000u;
  static constexpr uint32_t kSize = 0x24000u;
  static constexpr uint32_t kSlot = 0x400u;

  explicit PeripheralBus(FaultSink& faults) : faults_(faults) {}
  void attach(Peripheral& p);

  uint32_t mmioRead(uint32_t address, unsigned size) override;
  void mmioWrite(uint32_t address, unsigned size, uint32_t value) override;

 private:
  Peripheral* at(uint32_t address, bool write, uint32_t value, unsigned size);
  FaultSink& faults_;
  std::array<Peripheral*, kSize / kSlot> slots_{};
};

}  // namespace tipctl::emu
