// Flash memory interface (FPEC): ACR wait states and prefetch, the unlock key sequence, page
// erase and half-word programming of the settings and backup pages with the chip's flags and busy
// time (RM0008 section 3.3.3, PM0075).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "emu/emu_cpu.h"
#include "peripheral.h"
#include "scheduler.h"
#include "world/flash_page.h"

namespace tipctl::emu {

class FlashInterface final : public Peripheral, public MmioHandler {
 public:
  static constexpr uint32_t kBase = 0x40022000u;
  static constexpr uint32_t kKey1 = 0x45670123u;
  static constexpr uint32_t kKey2 = 0xCDEF89ABu;

  // `quarterCpi[latency]`: cycles per instruction, in quarters, for 0, 1 and 2 wait states.
  FlashInterface(Scheduler& scheduler, Cpu& cpu, tipctl::world::FlashPage& page, FaultSink& faults,
                 std::array<uint32_t, 3> quarterCpi);

  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  // The backup and settings pages as the CPU sees them at 0x0800F800 (and the alias at 0x0000F800).
  uint32_t mmioRead(uint32_t address, unsigned size) override;
  void mmioWrite(uint32_t address, unsigned size, uint32_t value) override;

  // The CPU is stalled while the FPEC is busy (it fetches from flash): the machine holds it
  // until this cycle.
  std::function<void(Cycles until)> stallCpu;

  uint32_t latency() const { return acr_ & 0x7u; }

 private:
  void startErase();
  void finishOperation(bool ok);
  // The address in the flash proper of an access to it or to its alias at 0.
  uint32_t flashAddress(uint32_t address) const;

  Scheduler& scheduler_;
  Cpu& cpu_;
  tipctl::world::FlashPage& page_;
  std::array<uint32_t, 3> quarterCpi_;
  uint32_t acr_ = 0x30;  // PRFTBE and PRFTBS after reset
  uint32_t sr_ = 0;
  uint32_t cr_ = 0x80;  // LOCK
  uint32_t ar_ = 0;
  unsigned keyStep_ = 0;
  bool lockedOut_ = false;  // a wrong key locks the FPEC until reset
  Scheduler::EventId busyEvent_ = 0;
};

}  // namespace tipctl::emu
