// The emulated chip as gdb's target: the core's registers in the description's numbering, with
// the IPSR that only the exception model knows; memory through the debugger's view (RAM and
// flash directly, register blocks through their models); a reset through the station.
#pragma once

#include <functional>

#include "emu_station.h"
#include "gdb_target.h"

namespace tipctl::emu {

class CoreGdbTarget final : public GdbTarget {
 public:
  // `reset` power-cycles the station for "monitor reset" (the chip is replaced).
  CoreGdbTarget(EmuStation& station, std::function<void()> reset)
      : station_(station), reset_(std::move(reset)) {}

  uint32_t readRegister(int number) override;
  void writeRegister(int number, uint32_t value) override;
  bool readMemory(uint32_t address, uint8_t* out, uint32_t size) override;
  bool writeMemory(uint32_t address, const uint8_t* data, uint32_t size) override;
  bool watchable(uint32_t address, uint32_t size) const override;
  void reset() override { reset_(); }

 private:
  Machine& machine() { return station_.chip().machine(); }

  EmuStation& station_;
  std::function<void()> reset_;
};

}  // namespace tipctl::emu
