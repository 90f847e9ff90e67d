// gdb's packets answered for the emulated Cortex-M3: registers, memory, breakpoints and
// watchpoints, the target description, "monitor reset", resume and detach.
#include "gdb_session.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tipctl::emu {
namespace {

// Core registers of the Cortex-M3 as gdb's M-profile feature names them.
constexpr std::string_view kTargetXml =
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

constexpr std::string_view kError = "E01";
// The most memory one packet reads: its hex fills a reply of the longest body.
constexpr uint32_t kMaxReadBytes = GdbFramer::kMaxPacketBody / 2;
// Eight digits fill 32 bits, so the shifts in hexNumber() lose nothing.
constexpr size_t kMaxHexDigits = 8;
const char kHex[] = "0123456789abcdef";

std::string hexBytes(const uint8_t* bytes, size_t size) {
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// Registers travel as their bytes in memory order, lowest first: 0x08000123 becomes "23010008",
// unlike addresses and lengths, which hexNumber() reads with the highest digit first.
std::string hexWordLe(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return hexBytes(b, 4);
}

// Inverse of hexWordLe(); `b` must hold four bytes. Widening to uint32_t before the shifts keeps a
// top byte of 0x80 or more out of the sign bit of an int.
uint32_t wordLe(const uint8_t* b) {
  return b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// A number of 1 to 8 hex digits filling `text`: no sign, no prefix, nothing after it.
std::optional<uint32_t> hexNumber(std::string_view text) {
  if (text.empty() || text.size() > kMaxHexDigits) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    const int d = hexDigitValue(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

// "A,B" of two hex numbers.
std::optional<std::pair<uint32_t, uint32_t>> hexPair(std::string_view text) {
  // The split is at the first comma; a second one lands in the right half, where hexNumber()
  // refuses it.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto a = hexNumber(text.substr(0, comma));
  const auto b = hexNumber(text.substr(comma + 1));
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

// Bytes from pairs of hex digits filling `text`.
std::optional<std::vector<uint8_t>> bytesOfHex(std::string_view text) {
  // An empty text is valid and gives an empty vector, so callers check the size they need
  // themselves.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = hexDigitValue(text[2 * i]), lo = hexDigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

// A range of at least one byte that ends at or below 2^32.
bool wholeRange(uint32_t address, uint32_t length) {
  // The sum is taken in 64 bits so that it cannot wrap: 0xFFFFFFF0 with length 0x10 ends exactly
  // at 2^32 and passes, length 0x11 does not.
  return length > 0 && uint64_t{address} + length <= (uint64_t{1} << 32);
}

// Signal 5 gives "T05"; stopped() may append a watchpoint's "kind:address;" pair.
std::string stopReply(int signal) {
  const uint8_t s = static_cast<uint8_t>(signal);
  return "T" + hexBytes(&s, 1);
}

}  // namespace

// Bytes may arrive in pieces of any size, since the framer keeps its state between calls. Replies
// gather in output_ until takeOutput() collects them. The detached check is made per byte, so
// whatever follows a detach or kill in the same piece is dropped.
void GdbSession::receive(std::string_view bytes) {
  for (char byte : bytes) {
    if (detached_) return;
    switch (framer_.take(byte, output_)) {
      case GdbFramer::Received::Nothing: break;
      case GdbFramer::Received::Packet:
        // An empty optional means that no reply is due now; an empty string is still sent, as the
        // protocol's "not supported".
        if (auto reply = handle(framer_.body())) send(*reply);
        break;
      // The framer has already acknowledged this packet with '+', so gdb now waits for a reply and
      // gets an error.
      case GdbFramer::Received::Oversized: send(kError); break;
      case GdbFramer::Received::Interrupt:
        if (!halted_) stopped(kGdbSigInt);
        break;
    }
  }
}

std::string GdbSession::takeOutput() { return std::exchange(output_, {}); }

void GdbSession::send(std::string_view body) { framer_.send(body, output_); }

void GdbSession::stopped(int signal, const std::optional<WatchHit>& hit) {
  // A resume is answered by one stop reply. Further stops before the next resume are swallowed
  // here, as gdb would take a second one for the answer to a later packet.
  if (detached_ || halted_) return;
  halted_ = true;
  stepping_ = false;
  std::string reply = stopReply(signal);
  if (hit) {
    const char* kind = hit->watch.kind == '2'   ? "watch"
                       : hit->watch.kind == '3' ? "rwatch"
                                                : "awatch";
    // The longest text, "awatch:" with eight digits and ';', takes 16 characters and the
    // terminator. A write hit at 0x20000010 with signal 5 makes the whole reply
    // "T05watch:20000010;".
    char text[32];
    std::snprintf(text, sizeof text, "%s:%x;", kind, hit->address);
    reply += text;
  }
  send(reply);
}

void GdbSession::ended() {
  if (detached_) return;
  // "W00" tells gdb that the program exited with status 0. The packet stays in output_ for
  // takeOutput() although the session is now detached.
  send("W00");
  detached_ = true;
}

// Compares half-open ranges, with ends in 64 bits so that a range up to 2^32 does not wrap. The
// address reported is the first watched byte touched: a 4-byte access at 0x20000002 against a
// 4-byte watch at 0x20000004 reports 0x20000004. If several watches match, the one inserted first
// wins.
std::optional<GdbSession::WatchHit> GdbSession::watchHit(uint32_t address, unsigned size,
                                                         bool write) const {
  const uint64_t end = uint64_t{address} + size;
  for (const Watch& w : watches_) {
    // Kind '2' matches writes, '3' reads and '4' both.
    const bool kindMatches = w.kind == '4' || (w.kind == '2') == write;
    const uint64_t watchEnd = uint64_t{w.address} + w.length;
    if (kindMatches && address < watchEnd && w.address < end) {
      return WatchHit{w, std::max(address, w.address)};
    }
  }
  return std::nullopt;
}

// Maps one packet body to its reply. Exact names are compared whole, the others by prefix, and the
// rest of the text goes to the parser of that command.
std::optional<std::string> GdbSession::handle(std::string_view p) {
  auto starts = [p](std::string_view prefix) { return p.substr(0, prefix.size()) == prefix; };
  auto after = [p](std::string_view prefix) { return p.substr(prefix.size()); };
  if (p == "?") return stopReply(kGdbSigTrap);
  if (starts("qSupported")) {
    char text[64];
    std::snprintf(text, sizeof text, "PacketSize=%zx;qXfer:features:read+",
                  GdbFramer::kMaxPacketBody);
    return text;
  }
  if (starts("qXfer:features:read:")) return features(after("qXfer:features:read:"));
  // The core is presented as a single thread with id 1: the list is "m1" and then "l" for its end,
  // and the thread packets H and T are accepted whatever id they name.
  if (p == "qAttached") return "1";
  if (p == "qC") return "QC1";
  if (p == "qfThreadInfo") return "m1";
  if (p == "qsThreadInfo") return "l";
  if (starts("qRcmd,")) return monitor(after("qRcmd,"));
  if (starts("H") || starts("T")) return "OK";
  if (p == "g") return readRegisters();
  if (starts("G")) return writeRegisters(after("G"));
  if (starts("p")) return readRegister(after("p"));
  if (starts("P")) return writeRegister(after("P"));
  if (starts("m")) return readMemory(after("m"));
  if (starts("M")) return writeMemory(after("M"));
  if (starts("Z")) return breakpoint(after("Z"), true);
  if (starts("z")) return breakpoint(after("z"), false);
  if (starts("c")) return resume(after("c"), false);
  if (starts("s")) return resume(after("s"), true);
  if (p == "D" || starts("D;")) {
    // The reply is queued here and the empty optional keeps receive() from sending another. A
    // kill, below, gets no reply.
    send("OK");
    detached_ = true;
    return std::nullopt;
  }
  if (p == "k") {
    detached_ = true;
    return std::nullopt;
  }
  return "";  // not supported: gdb falls back (X to M, vCont to c and s)
}

std::string GdbSession::readRegisters() {
  std::string out;
  for (int r = 0; r < kGdbRegisterCount; ++r) out += hexWordLe(target_.readRegister(r));
  return out;
}

std::string GdbSession::writeRegisters(std::string_view hex) {
  const auto bytes = bytesOfHex(hex);
  // The size is checked before the first write, so a packet of the wrong length changes no
  // register.
  if (!bytes || bytes->size() != 4u * kGdbRegisterCount) return std::string(kError);
  for (int r = 0; r < kGdbRegisterCount; ++r) target_.writeRegister(r, wordLe(&(*bytes)[4u * r]));
  return "OK";
}

std::string GdbSession::readRegister(std::string_view number) {
  const auto r = hexNumber(number);
  // The comparison is made on the unsigned number, before the cast to int, so a huge value cannot
  // turn negative and slip through.
  if (!r || *r >= kGdbRegisterCount) return std::string(kError);
  return hexWordLe(target_.readRegister(static_cast<int>(*r)));
}

std::string GdbSession::writeRegister(std::string_view assignment) {
  const size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) return std::string(kError);
  const auto r = hexNumber(assignment.substr(0, equals));
  // The number before '=' is plain hex, the value is bytes in memory order: "f=00010008" sets
  // register 15, the pc, to 0x08000100.
  const auto value = bytesOfHex(assignment.substr(equals + 1));
  if (!r || *r >= kGdbRegisterCount || !value || value->size() != 4) return std::string(kError);
  target_.writeRegister(static_cast<int>(*r), wordLe(value->data()));
  return "OK";
}

std::string GdbSession::readMemory(std::string_view args) {
  const auto range = hexPair(args);
  if (!range) return std::string(kError);
  // A shorter reply is a partial read; gdb asks again for the rest.
  const uint32_t length = std::min(range->second, kMaxReadBytes);
  // The length has been capped by now, so the check covers the bytes really read. A length of 0 is
  // refused.
  if (!wholeRange(range->first, length)) return std::string(kError);
  std::vector<uint8_t> bytes(length);
  if (!target_.readMemory(range->first, bytes.data(), length)) return std::string(kError);
  return hexBytes(bytes.data(), bytes.size());
}

std::string GdbSession::writeMemory(std::string_view args) {
  const size_t colon = args.find(':');
  if (colon == std::string_view::npos) return std::string(kError);
  const auto range = hexPair(args.substr(0, colon));
  const auto bytes = bytesOfHex(args.substr(colon + 1));
  // The announced length must equal the number of data bytes, otherwise nothing is written.
  if (!range || !bytes || bytes->size() != range->second) return std::string(kError);
  // An empty write succeeds without reaching the target; wholeRange() below would refuse it.
  if (range->second == 0) return "OK";
  if (!wholeRange(range->first, range->second)) return std::string(kError);
  return target_.writeMemory(range->first, bytes->data(), range->second) ? "OK"
                                                                         : std::string(kError);
}

// Z/z: "TYPE,ADDRESS,KIND". Software and hardware breakpoints are the same here: the core stops
// before the address runs, the image in flash is left unpatched. KIND of a watchpoint is its
// length.
std::string GdbSession::breakpoint(std::string_view args, bool insert) {
  if (args.size() < 2 || args[1] != ',') return std::string(kError);
  const char type = args[0];
  // An unknown type is answered as unsupported, not as an error.
  if (type < '0' || type > '4') return "";
  const auto numbers = hexPair(args.substr(2));
  if (!numbers) return std::string(kError);
  const auto [address, kind] = *numbers;
  if (type == '0' || type == '1') {
    // Bit 0 is cleared on insertion and removal alike, so the Thumb address 0x08000101 and
    // 0x08000100 name the same breakpoint.
    if (insert)
      breakpoints_.insert(address & ~1u);
    else
      breakpoints_.erase(address & ~1u);
    return "OK";
  }
  // The init-captures make ordinary variables of the structured bindings, which a lambda could not
  // capture directly before C++20. Address, length and type must all agree, so a read and a write
  // watch on one address are separate entries.
  auto same = [&, address = address, kind = kind](const Watch& w) {
    return w.address == address && w.length == kind && w.kind == type;
  };
  // Removing a watch that is not set also answers "OK", and the range checks below apply to
  // insertion alone.
  if (!insert) {
    watches_.erase(std::remove_if(watches_.begin(), watches_.end(), same), watches_.end());
    return "OK";
  }
  if (!wholeRange(address, kind) || !target_.watchable(address, kind)) return std::string(kError);
  // A repeated insertion leaves the list as it is, so gdb may send the same Z packet again.
  if (std::none_of(watches_.begin(), watches_.end(), same))
    watches_.push_back(Watch{address, kind, type});
  return "OK";
}

// The command arrives as hex of its characters: "7265736574" is "reset". Any other command gets
// the help text, and still "OK".
std::string GdbSession::monitor(std::string_view hexCommand) {
  const auto bytes = bytesOfHex(hexCommand);
  if (!bytes) return std::string(kError);
  const std::string command(bytes->begin(), bytes->end());
  std::string_view text = "tipctl-emu: monitor commands: reset\n";
  if (command == "reset" || command == "reset halt") {
    target_.reset();
    text = "tipctl-emu: reset, halted at the reset vector\n";
  }
  // An "O" packet carries console text in hex and does not end the command; the "OK" returned
  // afterwards does.
  send("O" + hexBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return "OK";
}

// "ANNEX:OFFSET,LENGTH" of the target description.
std::string GdbSession::features(std::string_view args) {
  const size_t colon = args.find(':');
  if (colon == std::string_view::npos || args.substr(0, colon) != "target.xml") return "E00";
  const auto window = hexPair(args.substr(colon + 1));
  if (!window || window->second == 0) return "E00";
  const auto [offset, length] = *window;
  // An offset at or past the end is answered with a bare "l", which also keeps substr() from
  // throwing.
  if (offset >= kTargetXml.size()) return "l";
  const std::string_view part =
      kTargetXml.substr(offset, std::min<size_t>(length, GdbFramer::kMaxPacketBody - 1));
  // 'm' says that more follows and gdb asks again from a higher offset; 'l' marks the last part.
  // This one-character prefix is why the part is capped one below the longest body.
  return (offset + part.size() >= kTargetXml.size() ? "l" : "m") + std::string(part);
}

// An address, if given, becomes the new pc before the core is released. A malformed one returns an
// error with the session still halted and the pc unchanged.
std::optional<std::string> GdbSession::resume(std::string_view address, bool step) {
  if (!address.empty()) {
    const auto pc = hexNumber(address);
    if (!pc) return std::string(kError);
    target_.writeRegister(kGdbPc, *pc);
  }
  halted_ = false;
  stepping_ = step;
  return std::nullopt;  // the stop reply follows when the core stops
}

}  // namespace tipctl::emu
