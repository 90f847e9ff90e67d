// How a register model reports an access the emulator does not model: the run stops with it.
#pragma once

#include <cstdint>
#include <string>

namespace tipctl::emu {

// One access that the register models cannot honour, to be reported with the PC and registers.
struct AccessFault {
  uint32_t address = 0;
  bool write = false;
  uint32_t value = 0;  // written value (writes only)
  unsigned size = 0;   // bytes
  std::string what;    // register or bit, as the reference manual names it
};

// Receives unmodelled accesses; the machine stops the CPU at the next block boundary.
class FaultSink {
 public:
  virtual ~FaultSink() = default;
  virtual void unmodelled(AccessFault fault) = 0;
};

}  // namespace tipctl::emu
