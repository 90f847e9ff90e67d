// GDB remote serial protocol over one TCP connection, acknowledged mode.
#include "gdb_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tipctl::emu {
namespace {

constexpr int kSigInt = 2;
constexpr int kSigTrap = 5;
constexpr uint32_t kXpsrThumb = 1u << 24;
// The low nine bits of xPSR hold the number of the active exception.
constexpr uint32_t kXpsrIpsr = 0x1FFu;
constexpr int kXpsrRegister = 16;  // after r0..r12, sp, lr, pc in the description below
// The same size is announced to gdb as PacketSize=4000, in hex, in the qSupported reply; the two
// have to change together.
constexpr size_t kMaxPacket = 0x4000;

// Core registers of the Cortex-M3 as gdb's M-profile feature names them.
constexpr const char* kTargetXml =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "<architecture>arm</architecture>\n"
    "<feature name=\"org.gnu.gdb.arm.m-profile\">\n"
    "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/>\n"
    "<reg name=\"r2\" bitsize=\"32\"/><reg name=\"r3\" bitsize=\"32\"/>\n"
    "<reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>\n"
    "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/>\n"
    "<reg name=\"r8\" bitsize=\"32\"/><reg name=\"r9\" bitsize=\"32\"/>\n"
    "<reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>\n"
    "<reg name=\"r12\" bitsize=\"32\"/>\n"
    "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "<reg name=\"lr\" bitsize=\"32\"/>\n"
    "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "<reg name=\"xpsr\" bitsize=\"32\"/>\n"
    "</feature>\n"
    "</target>\n";

const char kHex[] = "0123456789abcdef";

std::string hexByte(uint8_t b) { return {kHex[b >> 4], kHex[b & 15]}; }

// The protocol sends registers in target byte order, so the low byte comes first: 0x08000123
// becomes "23010008".
std::string hexWordLe(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += hexByte(static_cast<uint8_t>(v >> (8 * i)));
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Stops at the first pair that is not hex and drops an odd last digit, so the result can be
// shorter than the text suggests.
std::vector<uint8_t> fromHex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string toHex(const std::string& s) {
  std::string out;
  for (char c : s) out += hexByte(static_cast<uint8_t>(c));
  return out;
}

// Bytes beyond the end count as zero, so a short value is read as its low bytes.
uint32_t wordLe(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
    v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// "addr,length" (hex) at the start of `s`; the rest after the numbers in `rest`.
bool addressAndLength(const std::string& s, uint32_t& address, uint32_t& length,
                      std::string* rest = nullptr) {
  // For "20000000,4:0a" this gives address 0x20000000, length 4 and the rest ":0a", from which the
  // M packet takes its data.
  char* end = nullptr;
  address = static_cast<uint32_t>(std::strtoul(s.c_str(), &end, 16));
  if (*end != ',') return false;
  length = static_cast<uint32_t>(std::strtoul(end + 1, &end, 16));
  if (rest) *rest = end;
  return true;
}

// Relies on Unicorn numbering R0 to R12 in sequence. Anything above 14 maps to PC, so callers deal
// with xPSR themselves.
int ucRegister(int gdbRegister) {
  if (gdbRegister <= 12) return UC_ARM_REG_R0 + gdbRegister;
  if (gdbRegister == 13) return UC_ARM_REG_SP;
  if (gdbRegister == 14) return UC_ARM_REG_LR;
  return UC_ARM_REG_PC;
}

}  // namespace

GdbStub::GdbStub(EmuStation& station, uint16_t port) : station_(station) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("gdb: cannot open a socket");
  // Lets a restarted emulator take the port again while an old connection is still timing out.
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other machines
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 1) != 0) {
    ::close(listener_);
    throw std::runtime_error("gdb: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             std::strerror(errno));
  }
  // With port 0 the system picks a free port, so the real number is read back for the message to
  // the user.
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

GdbStub::~GdbStub() {
  if (client_ >= 0) {
    // Tells gdb that the program exited with status 0, so it does not see just a broken
    // connection.
    sendPacket("W00");
    ::close(client_);
  }
  if (listener_ >= 0) ::close(listener_);
}

void GdbStub::waitForConnection() {
  std::fprintf(stderr, "tipctl-emu: waiting for gdb on 127.0.0.1:%u (halted at reset)\n", port_);
  // Blocks until gdb connects; the station does not run in the meantime.
  client_ = ::accept(listener_, nullptr, nullptr);
  if (client_ < 0) throw std::runtime_error("gdb: accept failed");
  // The protocol swaps many tiny packets, which would be held back if the system waited to fill
  // larger ones.
  const int yes = 1;
  ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // The core starts out held, so nothing runs before gdb sends its first continue or step.
  halted_ = true;
}

// One packet's body, acknowledged; a Ctrl-C byte comes back as "\x03". Empty when gdb is gone.
std::optional<std::string> GdbStub::readPacket() {
  for (;;) {
    // Bytes in front of the packet, such as the "+" acknowledgements from gdb, are skipped and go
    // when the packet is erased.
    const size_t start = inbox_.find_first_of("$\x03");
    if (start != std::string::npos && inbox_[start] == '\x03') {
      inbox_.erase(0, start + 1);
      return std::string("\x03");
    }
    if (start != std::string::npos) {
      const size_t hash = inbox_.find('#', start);
      // A packet is complete only with both checksum digits after the "#". In "$g#67" the hash is
      // at 2 and the size is 5, so it passes; one digit fewer and the loop receives more.
      if (hash != std::string::npos && hash + 2 < inbox_.size()) {
        std::string body = inbox_.substr(start + 1, hash - start - 1);
        inbox_.erase(0, hash + 3);
        ::send(client_, "+", 1, MSG_NOSIGNAL);
        return body;
      }
    }
    char buf[4096];
    const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
    // A closed connection and a receive error both end here, which serveWhileHalted turns into a
    // detach.
    if (n <= 0) return std::nullopt;
    inbox_.append(buf, static_cast<size_t>(n));
  }
}

void GdbStub::sendPacket(const std::string& body) {
  if (client_ < 0) return;
  uint8_t sum = 0;
  // The checksum is the sum of the body bytes modulo 256: "OK" is 0x4F + 0x4B = 0x9A, sent as
  // "$OK#9a". An empty body goes out as "$#00".
  for (char c : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  const std::string packet = "$" + body + "#" + hexByte(sum);
  ::send(client_, packet.data(), packet.size(), MSG_NOSIGNAL);
}

// Serves gdb until a packet resumes the core or the connection ends. A continue or step clears
// `halted_` inside handle(), which ends the loop.
void GdbStub::serveWhileHalted() {
  while (attached() && halted_) {
    const auto packet = readPacket();
    if (!packet) {
      detach();
      return;
    }
    if (*packet == "\x03") continue;  // already halted
    handle(*packet);
  }
}

// Called between slices of a run. A stop of the core is reported before the socket is looked at,
// and the poll does not wait, so a silent gdb does not hold up the emulation.
void GdbStub::checkWhileRunning() {
  if (!attached() || halted_) return;
  Machine& m = station_.chip().machine();
  if (m.debugStopped()) return reportStop(kSigTrap);
  if (station_.halted()) return reportStop(kSigTrap);
  pollfd p{client_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  char buf[256];
  const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
  if (n <= 0) return detach();
  // Whatever arrived is kept for readPacket(), which handles it at the next halt.
  inbox_.append(buf, static_cast<size_t>(n));
  if (inbox_.find('\x03') != std::string::npos) {
    // The Ctrl-C is taken out because it has been acted on here; readPacket() would otherwise
    // return it again later.
    inbox_.erase(inbox_.find('\x03'), 1);
    reportStop(kSigInt);
  }
}

void GdbStub::reportStop(int signal) {
  halted_ = true;
  stepping_ = false;
  std::string reply = "T" + hexByte(static_cast<uint8_t>(signal));
  // A watchpoint stop carries its kind and address, as in "T05watch:20000010;", so gdb can tell
  // which one fired.
  if (watchHit_) {
    const char* kind = watchHit_->kind == '2'   ? "watch"
                       : watchHit_->kind == '3' ? "rwatch"
                                                : "awatch";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s:%x;", kind, watchHitAddress_);
    reply += buf;
    // If the hit stayed set, onInstruction() would stop the core again on the first instruction
    // after the resume.
    watchHit_.reset();
  }
  sendPacket(reply);
}

void GdbStub::detach() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
  // Breakpoints, watches and stepping are cleared before installHooks(), which then finds no use
  // for the hooks and removes them. The core is released last and runs at full speed.
  breakpoints_.clear();
  watches_.clear();
  halted_ = false;
  stepping_ = false;
  installHooks();
  station_.chip().machine().resumeFromDebugStop();
  std::fprintf(stderr, "tipctl-emu: gdb detached, the run goes on\n");
}

void GdbStub::resume(bool step) {
  stepping_ = step;
  // Zero marks the next instruction as the first one, which onInstruction() lets through. It is
  // set before the machine is released.
  sinceResume_ = 0;
  halted_ = false;
  installHooks();
  station_.chip().machine().resumeFromDebugStop();
}

// The hooks belong to the Cpu of the old chip, so they are installed again on the new one.
// Breakpoints and watches are kept here in the stub and survive the change.
void GdbStub::chipReplaced() { installHooks(); }

// The hooks cost speed, so they are in place only while something needs them.
void GdbStub::installHooks() {
  Cpu& cpu = station_.chip().machine().cpu();
  const bool perInstruction = stepping_ || !breakpoints_.empty() || !watches_.empty();
  // The instruction hook is touched only when the need for it changes, so resuming with the same
  // breakpoints leaves it in place.
  if (perInstruction != cpu.hasInstructionHook()) {
    cpu.setInstructionHook(
        perInstruction ? Cpu::InstructionHook([this](uint32_t a) { onInstruction(a); }) : nullptr);
  }
  cpu.setSramAccessHook(watches_.empty() ? nullptr
                                         : Cpu::AccessHook([this](uint32_t a, unsigned s, bool w) {
                                             onAccess(a, s, w);
                                           }));
}

void GdbStub::onInstruction(uint32_t address) {
  Cpu& cpu = station_.chip().machine().cpu();
  // The first instruction after a resume is not stopped by a breakpoint or step, or continuing
  // from a breakpoint would halt at the same address for ever. A step therefore runs one
  // instruction and stops before the second.
  const bool first = sinceResume_++ == 0;
  // A watch hit is noted during the access and acted on here, before the next instruction.
  if (watchHit_ || (stepping_ && !first) || (!first && breakpoints_.count(address))) {
    cpu.stopBeforeInstruction();
  }
}

void GdbStub::onAccess(uint32_t address, unsigned size, bool write) {
  for (const Watch& w : watches_) {
    // Kind 4 takes both directions, 2 only writes and 3 only reads: for kind 3 the comparison is
    // false == false on a read.
    const bool kindMatches = w.kind == '4' || (w.kind == '2') == write;
    // Two half-open ranges overlap. A 4-byte watch at 0x20000010 catches a byte access at
    // 0x20000013 but not one at 0x20000014.
    if (kindMatches && address < w.address + w.length && w.address < address + size) {
      watchHit_ = w;
      // Reports the start of the watch and not the address accessed, so that gdb finds its own
      // watchpoint. The first match in the list wins.
      watchHitAddress_ = w.address;
      return;
    }
  }
}

// Seventeen words in the order of the target description, 136 hex digits in all. Adding or moving
// a register there means changing this and the g, G, p and P handling.
std::string GdbStub::readRegisters() {
  Machine& m = station_.chip().machine();
  std::string out;
  for (int r = 0; r < 16; ++r)
    out += hexWordLe(r == 15 ? m.cpu().pc() & ~1u : m.cpu().reg(ucRegister(r)));
  // The exception number comes from the machine, which keeps track of the active exception, and
  // replaces the CPU's own bits. The Thumb bit is forced on because a Cortex-M3 runs nothing else.
  const uint32_t xpsr = (m.cpu().reg(UC_ARM_REG_XPSR) & ~kXpsrIpsr) | kXpsrThumb |
                        static_cast<uint32_t>(m.activeException());
  return out + hexWordLe(xpsr);
}

std::string GdbStub::readMemory(uint32_t address, uint32_t length) {
  Machine& m = station_.chip().machine();
  // Each byte takes two hex digits, so at most 0x2000 bytes fit a reply of 0x4000; a longer
  // request gets a shorter answer.
  std::vector<uint8_t> bytes(std::min<size_t>(length, kMaxPacket / 2));
  m.setDebuggerAccess(true);
  const bool ok =
      m.cpu().debugRead(address, bytes.data(), bytes.size()) && !m.debuggerAccessRefused();
  // Debugger access is switched off before the result is examined, so a failed read cannot leave
  // it on for the firmware. The refusal is asked for only after the access has been tried.
  m.setDebuggerAccess(false);
  if (!ok) return "E01";
  std::string out;
  for (uint8_t b : bytes) out += hexByte(b);
  return out;
}

bool GdbStub::writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
  Machine& m = station_.chip().machine();
  m.setDebuggerAccess(true);
  const bool ok =
      m.cpu().debugWrite(address, bytes.data(), bytes.size()) && !m.debuggerAccessRefused();
  m.setDebuggerAccess(false);
  return ok;
}

// Z/z packets. Software and hardware breakpoints are the same here: the core stops before the
// address runs, the image in flash is left unpatched.
std::string GdbStub::breakpoint(const std::string& packet, bool insert) {
  // In "Z0,8000100,2" the type is the second character and the address starts at index 3.
  const char type = packet[1];
  uint32_t address = 0, length = 0;
  if (packet.size() < 4 || !addressAndLength(packet.substr(3), address, length)) return "E01";
  // Bit 0 is cleared on both insert and remove, so an address given with its Thumb bit finds the
  // same breakpoint.
  if (type == '0' || type == '1') {
    if (insert)
      breakpoints_.insert(address & ~1u);
    else
      breakpoints_.erase(address & ~1u);
    return "OK";
  }
  // An empty reply means the type is not supported.
  if (type < '2' || type > '4') return "";
  const bool inRam =
      address >= Cpu::kSramBase && address + length <= Cpu::kSramBase + Cpu::kSramSize;
  if (!inRam) return "E01";  // watchpoints cover RAM only
  auto same = [&](const Watch& w) {
    return w.address == address && w.length == length && w.kind == type;
  };
  // Removing first makes both requests repeatable: inserting the same watch twice leaves one, and
  // removing an absent one still answers OK.
  watches_.erase(std::remove_if(watches_.begin(), watches_.end(), same), watches_.end());
  if (insert) watches_.push_back(Watch{address, length, type});
  return "OK";
}

std::string GdbStub::monitor(const std::string& command) {
  if (command == "reset" || command == "reset halt") {
    // The owner's callback goes first when there is one. Without it the station is cycled here and
    // the hooks have to be put on the new chip as well.
    if (powerCycle) {
      powerCycle();
    } else {
      station_.powerCycle();
      chipReplaced();
    }
    // An "O" packet is console text in hex that gdb prints; the OK returned afterwards ends the
    // command.
    sendPacket("O" + toHex("tipctl-emu: reset, halted at the reset vector\n"));
    return "OK";
  }
  sendPacket("O" + toHex("tipctl-emu: monitor commands: reset\n"));
  return "OK";
}

// Hands out the description in pieces: "m" says more follows, "l" marks the last one. An offset at
// or past the end gets a bare "l".
std::string GdbStub::features(const std::string& annex, size_t offset, size_t length) {
  if (annex != "target.xml") return "E00";
  const std::string xml = kTargetXml;
  if (offset >= xml.size()) return "l";
  const std::string part = xml.substr(offset, length);
  return (offset + part.size() >= xml.size() ? "l" : "m") + part;
}

void GdbStub::handle(const std::string& p) {
  // Refers to the CPU of the present chip. A monitor reset can replace it, so the qRcmd branch
  // returns without using it again.
  Cpu& cpu = station_.chip().machine().cpu();
  auto starts = [&p](const char* prefix) { return p.rfind(prefix, 0) == 0; };
  uint32_t address = 0, length = 0;
  std::string rest;
  if (p == "?") return sendPacket("T05");
  if (starts("qSupported")) return sendPacket("PacketSize=4000;qXfer:features:read+");
  if (starts("qXfer:features:read:")) {
    const std::string args = p.substr(std::strlen("qXfer:features:read:"));
    const size_t colon = args.find(':');
    if (colon == std::string::npos) return sendPacket("E00");
    uint32_t off = 0, len = 0;
    if (!addressAndLength(args.substr(colon + 1), off, len)) return sendPacket("E00");
    return sendPacket(features(args.substr(0, colon), off, len));
  }
  // Says gdb attached to something already running, so quitting gdb detaches from it and does not
  // kill it.
  if (p == "qAttached") return sendPacket("1");
  // The core is shown as a single thread with id 1: this reply and the two thread lists agree on
  // it, and H and T are accepted for whatever thread they name.
  if (p == "qC") return sendPacket("QC1");
  if (p == "qfThreadInfo") return sendPacket("m1");
  if (p == "qsThreadInfo") return sendPacket("l");
  if (starts("qRcmd,")) {
    const auto bytes = fromHex(p.substr(6));
    return sendPacket(monitor(std::string(bytes.begin(), bytes.end())));
  }
  if (starts("H") || starts("T")) return sendPacket("OK");
  if (p == "g") return sendPacket(readRegisters());
  if (starts("G")) {
    const auto b = fromHex(p.substr(1));
    // Only registers present in full are written, so a short packet leaves the remaining ones
    // alone.
    for (int r = 0; r < 16 && 4u * r + 4 <= b.size(); ++r) {
      if (r == 15)
        cpu.setPc(wordLe(b, 60));
      else
        cpu.setReg(ucRegister(r), wordLe(b, 4u * r));
    }
    // xPSR is the 17th word, bytes 64 to 67. Its exception number is masked out, since the machine
    // decides which exception is active.
    if (b.size() >= 68) cpu.setReg(UC_ARM_REG_XPSR, wordLe(b, 64) & ~kXpsrIpsr);
    return sendPacket("OK");
  }
  if (starts("p")) {
    const int r = static_cast<int>(std::strtol(p.c_str() + 1, nullptr, 16));
    if (r < 16) return sendPacket(hexWordLe(r == 15 ? cpu.pc() & ~1u : cpu.reg(ucRegister(r))));
    // Takes the last word of the full register dump, after 16 registers of 8 digits, so that p and
    // g give the same xPSR.
    if (r == kXpsrRegister) return sendPacket(readRegisters().substr(16 * 8));
    return sendPacket("E01");
  }
  if (starts("P")) {
    char* end = nullptr;
    const int r = static_cast<int>(std::strtol(p.c_str() + 1, &end, 16));
    if (*end != '=') return sendPacket("E01");
    // The value comes in target byte order: "Pf=00010008" sets register 15 to 0x08000100.
    const uint32_t v = wordLe(fromHex(end + 1), 0);
    if (r == 15)
      cpu.setPc(v);
    else if (r < 15)
      cpu.setReg(ucRegister(r), v);
    else if (r == kXpsrRegister)
      cpu.setReg(UC_ARM_REG_XPSR, v & ~kXpsrIpsr);
    else
      return sendPacket("E01");
    return sendPacket("OK");
  }
  if (starts("m")) {
    if (!addressAndLength(p.substr(1), address, length)) return sendPacket("E01");
    return sendPacket(readMemory(address, length));
  }
  if (starts("M")) {
    if (!addressAndLength(p.substr(1), address, length, &rest) || rest.empty() || rest[0] != ':')
      return sendPacket("E01");
    auto bytes = fromHex(rest.substr(1));
    // Data beyond the stated length is cut off. If fewer bytes came, only those are written.
    bytes.resize(std::min<size_t>(bytes.size(), length));
    return sendPacket(writeMemory(address, bytes) ? "OK" : "E01");
  }
  if (starts("Z") || starts("z")) return sendPacket(breakpoint(p, p[0] == 'Z'));
  if (starts("c") || starts("s")) {
    // An address after c or s moves the PC first; without one the core goes on from where it
    // stands.
    if (p.size() > 1) cpu.setPc(static_cast<uint32_t>(std::strtoul(p.c_str() + 1, nullptr, 16)));
    return resume(p[0] == 's');  // the stop reply follows when the core stops
  }
  if (starts("D")) {
    // The reply has to go out before detach() closes the socket.
    sendPacket("OK");
    return detach();
  }
  // Kill gets no reply and only lets go of the station, which runs on.
  if (p == "k") return detach();
  sendPacket("");  // not supported: gdb falls back (X to M, vCont to c and s)
}

}  // namespace tipctl::emu
