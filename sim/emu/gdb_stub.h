// A GDB remote serial protocol server for the emulated chip: gdb (gdb-multiarch,
// arm-none-eabi-gdb) connects over TCP on the loopback address and debugs the real image as on a
// probe: halt, continue, Ctrl-C, breakpoints, single steps, RAM watchpoints, core registers with
// xPSR, memory of flash, RAM and the register blocks (through their models), "monitor reset".
// Virtual time stands still while the core is halted. One gdb per run: another connection, while
// gdb is attached or after it detached, gets an error reply saying so and is closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu_station.h"
#include "gdb_core_target.h"
#include "gdb_session.h"

namespace tipctl::emu {

// The listening socket on 127.0.0.1, opened before the run so that a port in use is refused
// with the other bad options.
class GdbListener {
 public:
  // Listens on 127.0.0.1:port (0: any free port); throws std::runtime_error naming the port and
  // the reason if it cannot.
  explicit GdbListener(uint16_t port);
  ~GdbListener();
  GdbListener(const GdbListener&) = delete;
  GdbListener& operator=(const GdbListener&) = delete;

  uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  void close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class GdbStub {
 public:
  GdbStub(EmuStation& station, std::shared_ptr<GdbListener> listener);
  ~GdbStub();
  GdbStub(const GdbStub&) = delete;
  GdbStub& operator=(const GdbStub&) = delete;

  uint16_t port() const { return listener_->port(); }
  // Blocks until gdb connects; the core stays halted at reset until gdb lets it run.
  void waitForConnection();
  bool attached() const { return client_ >= 0; }
  // While gdb keeps the core halted: answers its packets until it resumes or detaches.
  bool halted() const { return session_ && session_->halted(); }
  void serveWhileHalted();
  // Between slices of a run: takes what gdb sent (a Ctrl-C) or a stop of the core (breakpoint,
  // step, watchpoint, firmware halt) and tells gdb.
  void checkWhileRunning();
  // After gdb detached, between slices of the run: answers connections that came since.
  void refuseLateConnections();
  // The station made a new chip (power cycle): the breakpoints and watchpoints move to it.
  void chipReplaced();
  // How "monitor reset" power-cycles the station (default: the station's own power cycle).
  std::function<void()> powerCycle;

 private:
  // A connection refused: answered once it has sent its first packet (gdb shows the reply), or
  // when it gives up or takes too long.
  struct Refused {
    int fd;
    std::string inbox;
    std::chrono::steady_clock::time_point deadline;
  };
  // Waits up to `timeoutMs` (-1: until something happens) for gdb's bytes and feeds them to the
  // session; meanwhile answers other connections. False when gdb has gone.
  bool pump(int timeoutMs);
  void refuseNewConnection();
  void serveRefused(size_t index, bool readable);
  void flush();
  void afterPackets();
  void detach();
  void installHooks();
  void onInstruction(uint32_t address);
  void onAccess(uint32_t address, unsigned size, bool write);

  EmuStation& station_;
  std::shared_ptr<GdbListener> listener_;
  CoreGdbTarget target_;
  std::optional<GdbSession> session_;
  int client_ = -1;
  std::vector<Refused> refused_;
  bool coreRunning_ = false;  // since gdb last let the core run
  uint64_t sinceResume_ = 0;
  std::optional<GdbSession::WatchHit> watchHit_;
};

}  // namespace tipctl::emu
