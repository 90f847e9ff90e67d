// Fuzz target of gdb's packet handler: any byte stream a client may send, answered by a session
// over the array core. The stream goes to two sessions, whole and a byte at a time, which must
// answer alike; the core aborts on any call the handler must never make (a register outside the
// description, a range that wraps or exceeds a packet). A session left running is then stopped
// as the core would stop it, at a watched access the input names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "../emu/gdb_fake_target.h"
#include "emu/gdb_session.h"

namespace {

using tipctl::emu::FakeGdbTarget;
using tipctl::emu::GdbSession;

// The answer to the whole stream in one piece.
std::string answerWhole(GdbSession& session, std::string_view stream) {
  session.receive(stream);
  return session.takeOutput();
}

// The answer to the stream a byte at a time, as a slow link would bring it.
std::string answerBytewise(GdbSession& session, std::string_view stream) {
  std::string out;
  for (size_t i = 0; i < stream.size(); ++i) {
    session.receive(stream.substr(i, 1));
    out += session.takeOutput();
  }
  return out;
}

// A stop of the running core at an access to the address the stream's first bytes name.
void stopAtAccess(GdbSession& session, std::string_view stream) {
  if (session.halted() || session.detached()) return;
  uint32_t address = FakeGdbTarget::kRamBase;
  std::memcpy(&address, stream.data(), std::min(stream.size(), sizeof address));
  session.stopped(tipctl::emu::kGdbSigTrap, session.watchHit(address, 4, stream.size() % 2 == 0));
  session.takeOutput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  FakeGdbTarget wholeCore, bytewiseCore;
  GdbSession whole(wholeCore), bytewise(bytewiseCore);
  if (answerWhole(whole, stream) != answerBytewise(bytewise, stream)) std::abort();
  if (wholeCore.ram != bytewiseCore.ram || wholeCore.flash != bytewiseCore.flash ||
      wholeCore.registers != bytewiseCore.registers)
    std::abort();
  stopAtAccess(whole, stream);
  return 0;
}
