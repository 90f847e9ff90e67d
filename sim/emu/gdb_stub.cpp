// gdb's remote protocol over one TCP connection: the socket side of a GdbSession, and the hooks
// that stop the core for breakpoints, steps and watchpoints.
#include "gdb_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tipctl::emu {
namespace {

using Clock = std::chrono::steady_clock;

// How long a refused connection may take to send its first packet before it is closed anyway.
constexpr auto kRefusedWait = std::chrono::seconds(1);
// Refused connections waiting at once; more are closed straight away.
constexpr size_t kMaxRefused = 4;
constexpr size_t kReceiveChunk = 64 * 1024;

constexpr std::string_view kAttachedReply =
    "E.tipctl-emu: another gdb is attached to this run; one gdb at a time";
constexpr std::string_view kDetachedReply =
    "E.tipctl-emu: the gdb of this run has detached; one gdb per run (start tipctl-emu --gdb "
    "again)";

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE, which would by default end the process.
void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // gone: the next receive notices
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// A whole packet ("$...#cc") has arrived.
bool holdsPacket(const std::string& inbox) {
  // Without a '$' the inner find gives npos, and the outer one then finds nothing. Both checksum
  // digits must be there: in "+$qS#b5" the '#' is at 4 and 4 + 2 < 7 holds; with one byte less it
  // does not.
  const size_t hash = inbox.find('#', inbox.find('$'));
  return hash != std::string::npos && hash + 2 < inbox.size();
}

}  // namespace

GdbListener::GdbListener(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0)
    throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
  const int yes = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other machines
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0) {
    // errno is saved first because close() may change it. The socket is closed by hand because the
    // destructor does not run when the constructor throws.
    const int error = errno;
    close();
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             std::strerror(error));
  }
  // With port 0 the system picks the port, so the real one is read back.
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

GdbListener::~GdbListener() { close(); }

void GdbListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

GdbStub::GdbStub(EmuStation& station, std::shared_ptr<GdbListener> listener)
    : station_(station), listener_(std::move(listener)), target_(station, [this] {
        // Tested at each reset, so powerCycle may be set after construction. Only the default
        // branch calls chipReplaced() here; a function set from outside must see to that itself,
        // or the new chip runs without the hooks.
        if (powerCycle) {
          powerCycle();
        } else {
          station_.powerCycle();
          chipReplaced();
        }
      }) {}

GdbStub::~GdbStub() {
  if (attached()) {
    // ended() only adds to the session's output, so flush() has to follow before the socket
    // closes.
    session_->ended();
    flush();
    ::close(client_);
  }
  for (const Refused& r : refused_) ::close(r.fd);
}

void GdbStub::waitForConnection() {
  std::fprintf(stderr, "tipctl-emu: waiting for gdb on 127.0.0.1:%u (halted at reset)\n", port());
  for (;;) {
    client_ = ::accept4(listener_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ >= 0) break;
    if (errno != EINTR) throw std::runtime_error("gdb: accept failed");
  }
  const int yes = 1;
  ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // A new session starts halted, and coreRunning_ false makes the first resume take the full path
  // through afterPackets().
  session_.emplace(target_);
  coreRunning_ = false;
}

bool GdbStub::pump(int timeoutMs) {
  const auto now = Clock::now();
  for (const Refused& r : refused_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(r.deadline - now).count() + 1;
    timeoutMs = timeoutMs < 0 ? static_cast<int>(left) : std::min<int>(timeoutMs, left);
  }
  // poll ignores a negative descriptor and leaves its revents 0. So after a detach, with client_
  // at -1, this still serves the listener and returns before it touches the session.
  std::vector<pollfd> fds{{client_, POLLIN, 0}, {listener_->fd(), POLLIN, 0}};
  for (const Refused& r : refused_) fds.push_back({r.fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) return false;

  // Refused connections first, from the back, so that erasing keeps the indices below valid.
  for (size_t i = refused_.size(); i-- > 0;) serveRefused(i, fds[2 + i].revents != 0);
  // Must come after the loop above: a connection added earlier would have no entry in fds, and
  // fds[2 + i] would read past the end.
  if (fds[1].revents & POLLIN) refuseNewConnection();
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
  std::string buf(kReceiveChunk, '\0');
  const ssize_t n = ::recv(client_, buf.data(), buf.size(), 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  session_->receive(std::string_view(buf.data(), static_cast<size_t>(n)));
  // Replies go out before the caller runs afterPackets(), which may close the socket, so gdb still
  // gets the answer to its D packet.
  flush();
  return true;
}

void GdbStub::refuseNewConnection() {
  const int fd = ::accept4(listener_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::fprintf(stderr, "tipctl-emu: refused another gdb connection on 127.0.0.1:%u: %s\n", port(),
               attached() ? "one gdb at a time" : "one gdb per run");
  if (refused_.size() >= kMaxRefused) {
    ::close(fd);
    return;
  }
  refused_.push_back(Refused{fd, {}, Clock::now() + kRefusedWait});
}

// gdb shows the error reply to its first packet ("Remote failure reply: E.tipctl-emu: ...").
void GdbStub::serveRefused(size_t index, bool readable) {
  Refused& r = refused_[index];
  bool gone = false;
  if (readable) {
    char buf[4096];
    const ssize_t n = ::recv(r.fd, buf, sizeof buf, MSG_DONTWAIT);
    gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    // Bytes beyond the cap are dropped, so a peer that never completes a packet cannot grow the
    // inbox; its deadline ends it.
    if (n > 0 && r.inbox.size() < sizeof buf) r.inbox.append(buf, static_cast<size_t>(n));
  }
  if (!gone && !holdsPacket(r.inbox) && Clock::now() < r.deadline) return;
  if (!gone) {
    GdbFramer framer;
    std::string reply = "+";
    framer.send(attached() ? kAttachedReply : kDetachedReply, reply);
    sendAll(r.fd, reply);
    ::shutdown(r.fd, SHUT_WR);
  }
  ::close(r.fd);
  refused_.erase(refused_.begin() + static_cast<std::ptrdiff_t>(index));
}

void GdbStub::flush() {
  if (!session_ || client_ < 0) return;
  sendAll(client_, session_->takeOutput());
}

void GdbStub::serveWhileHalted() {
  // detach() clears both client_ and session_, so attached() has to be tested before session_ is
  // used.
  while (attached() && session_->halted()) {
    if (!pump(-1)) return detach();
    afterPackets();
  }
}

void GdbStub::checkWhileRunning() {
  if (!attached() || session_->halted()) return;
  Machine& m = station_.chip().machine();
  // A stop is reported once: stopped() holds the session, and the test at the top then returns
  // until gdb resumes. Clearing watchHit_ keeps an old hit out of the next stop, and coreRunning_
  // false lets the next resume release the core.
  if (m.debugStopped() || station_.halted()) {
    session_->stopped(kGdbSigTrap, watchHit_);
    watchHit_.reset();
    coreRunning_ = false;
    flush();
    return;
  }
  if (!pump(0)) return detach();
  afterPackets();
}

// What the packets just answered ask of the core: hold (a Ctrl-C), run on, or let go.
void GdbStub::afterPackets() {
  if (session_->detached()) return detach();
  if (session_->halted()) {
    coreRunning_ = false;
    return;
  }
  // Packets may arrive while the core runs. Setting sinceResume_ back to 0 for them would make the
  // next instruction count as the first after a resume, and a breakpoint on it would be missed.
  if (coreRunning_) return;
  coreRunning_ = true;
  sinceResume_ = 0;
  installHooks();
  station_.chip().machine().resumeFromDebugStop();
}

void GdbStub::detach() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
  // The session goes before installHooks(), which without one removes the hooks. The core is then
  // released in case gdb left while holding it.
  session_.reset();
  watchHit_.reset();
  coreRunning_ = true;
  installHooks();
  station_.chip().machine().resumeFromDebugStop();
  std::fprintf(stderr, "tipctl-emu: gdb detached, the run goes on\n");
}

void GdbStub::refuseLateConnections() {
  if (!attached()) pump(0);
}

void GdbStub::chipReplaced() { installHooks(); }

// The hooks cost speed, so they are in place only while something needs them.
void GdbStub::installHooks() {
  Cpu& cpu = station_.chip().machine().cpu();
  const bool watching = session_ && !session_->watches().empty();
  const bool perInstruction =
      session_ && (session_->stepping() || !session_->breakpoints().empty() || watching);
  // The CPU itself is asked, not a flag kept here, so the answer also holds for a new chip. The
  // hook reads the session at each call, so changed breakpoints need no new hook. Watching needs
  // it too, since onAccess() only notes a hit and onInstruction() makes the stop.
  if (perInstruction != cpu.hasInstructionHook()) {
    cpu.setInstructionHook(
        perInstruction ? Cpu::InstructionHook([this](uint32_t a) { onInstruction(a); }) : nullptr);
  }
  cpu.setSramAccessHook(
      watching ? Cpu::AccessHook([this](uint32_t a, unsigned s, bool w) { onAccess(a, s, w); })
               : nullptr);
}

void GdbStub::onInstruction(uint32_t address) {
  if (!session_) return;
  // The first instruction after a resume is let through, or the core could never leave a
  // breakpoint. Stopped at 0x08000100, a continue runs that instruction and stops when it comes
  // round again; a step runs one instruction and stops before the second.
  const bool first = sinceResume_++ == 0;
  if (watchHit_ || (session_->stepping() && !first) ||
      (!first && session_->breakpoints().count(address))) {
    station_.chip().machine().cpu().stopBeforeInstruction();
  }
}

void GdbStub::onAccess(uint32_t address, unsigned size, bool write) {
  // Keeps the first hit until it is reported, even if the same instruction makes further accesses.
  if (session_ && !watchHit_) watchHit_ = session_->watchHit(address, size, write);
}

}  // namespace tipctl::emu
