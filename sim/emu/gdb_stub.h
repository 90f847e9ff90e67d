// A GDB remote serial protocol server for the emulated chip: gdb (gdb-multiarch,
// arm-none-eabi-gdb) connects over TCP on the loopback address and debugs the real image as on a
// probe: halt, continue, Ctrl-C, breakpoints, single steps, RAM watchpoints, core registers with
// xPSR, memory of flash, RAM and the register blocks (through their models), "monitor reset".
// Virtual time stands still while the core is halted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "emu_station.h"

namespace tipctl::emu {

class GdbStub {
 public:
  // Listens on 127.0.0.1:port (0: any free port); throws std::runtime_error if it cannot.
  explicit GdbStub(EmuStation& station, uint16_t port);
  ~GdbStub();
  GdbStub(const GdbStub&) = delete;
  GdbStub& operator=(const GdbStub&) = delete;

  uint16_t port() const { return port_; }
  // Blocks until gdb connects; the core stays halted at reset until gdb lets it run.
  void waitForConnection();
  bool attached() const { return client_ >= 0; }
  // While gdb keeps the core halted: answers its packets until it resumes or detaches.
  bool halted() const { return halted_; }
  void serveWhileHalted();
  // Between slices of a run: takes a Ctrl-C or a stop of the core (breakpoint, step,
  // watchpoint, firmware halt) and tells gdb.
  void checkWhileRunning();
  // The station made a new chip (power cycle): the breakpoints and watchpoints move to it.
  void chipReplaced();
  // How "monitor reset" power-cycles the station (default: the station's own power cycle).
  std::function<void()> powerCycle;

 private:
  struct Watch {
    uint32_t address;
    uint32_t length;
    char kind;  // '2' write, '3' read, '4' access
  };
  std::optional<std::string> readPacket();
  void sendPacket(const std::string& body);
  void handle(const std::string& packet);
  void detach();
  void resume(bool step);
  void reportStop(int signal);
  void installHooks();
  void onInstruction(uint32_t address);
  void onAccess(uint32_t address, unsigned size, bool write);
  std::string readRegisters();
  std::string readMemory(uint32_t address, uint32_t length);
  bool writeMemory(uint32_t address, const std::vector<uint8_t>& bytes);
  std::string breakpoint(const std::string& packet, bool insert);
  std::string monitor(const std::string& command);
  std::string features(const std::string& annex, size_t offset, size_t length);

  EmuStation& station_;
  int listener_ = -1;
  int client_ = -1;
  uint16_t port_ = 0;
  std::string inbox_;
  bool halted_ = true;
  bool stepping_ = false;
  uint64_t sinceResume_ = 0;
  std::set<uint32_t> breakpoints_;
  std::vector<Watch> watches_;
  std::optional<Watch> watchHit_;
  uint32_t watchHitAddress_ = 0;
};

}  // namespace tipctl::emu
