// One gdb session at the packet level, with no socket: the bytes gdb sends go in, the bytes to
// send back come out, and the core is read, written and reset through a GdbTarget. The session
// keeps what gdb set (breakpoints, watchpoints) and whether gdb lets the core run; its owner runs
// the core, installs the stops and reports them with stopped().
//
// Every number in a packet is strict hex (1 to 8 digits, no sign), every range is checked whole
// before memory is touched, and anything else is answered "E01" with nothing changed.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gdb_framing.h"
#include "gdb_target.h"

namespace tipctl::emu {

constexpr int kGdbSigInt = 2;
constexpr int kGdbSigTrap = 5;

class GdbSession {
 public:
  struct Watch {
    uint32_t address;
    uint32_t length;
    char kind;  // '2' write, '3' read, '4' any access (the Z packet's type)
  };
  struct WatchHit {
    Watch watch;
    uint32_t address;  // the first byte of the access that lies inside the watch
  };

  explicit GdbSession(GdbTarget& target) : target_(target) {}

  // Takes bytes from gdb and answers every packet they complete.
  void receive(std::string_view bytes);
  // What is to be sent to gdb, gathered since the last call.
  std::string takeOutput();
  // The running core stopped (kGdbSigTrap: a breakpoint, a step, a watchpoint, a halt of the
  // firmware): holds it and tells gdb.
  void stopped(int signal, const std::optional<WatchHit>& hit = std::nullopt);
  // The run is over: tells gdb the program exited, and answers nothing more.
  void ended();

  // True while gdb holds the core; false once it let it run (c, s) or left.
  bool halted() const { return halted_ && !detached_; }
  // gdb let it run for one instruction.
  bool stepping() const { return stepping_; }
  // gdb left (D or k); the session answers nothing more.
  bool detached() const { return detached_; }
  const std::set<uint32_t>& breakpoints() const { return breakpoints_; }
  const std::vector<Watch>& watches() const { return watches_; }
  // The watch that an access of `size` bytes at `address` hits, if any.
  std::optional<WatchHit> watchHit(uint32_t address, unsigned size, bool write) const;

 private:
  // The reply to one packet; nothing for those answered later (c, s) or never (k).
  std::optional<std::string> handle(std::string_view packet);
  std::string readRegisters();
  std::string writeRegisters(std::string_view hex);
  std::string readRegister(std::string_view number);
  std::string writeRegister(std::string_view assignment);
  std::string readMemory(std::string_view args);
  std::string writeMemory(std::string_view args);
  std::string breakpoint(std::string_view args, bool insert);
  std::string monitor(std::string_view hexCommand);
  std::string features(std::string_view args);
  std::optional<std::string> resume(std::string_view address, bool step);
  void send(std::string_view body);

  GdbTarget& target_;
  GdbFramer framer_;
  std::string output_;
  bool halted_ = true;
  bool stepping_ = false;
  bool detached_ = false;
  std::set<uint32_t> breakpoints_;
  std::vector<Watch> watches_;
};

}  // namespace tipctl::emu
