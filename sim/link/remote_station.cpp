// Client side of the station link: requests as datagrams, a new process per boot.
#include "remote_station.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "child_process.h"
#include "wire.h"

namespace tipctl::link {

using scenario::Nanoseconds;

namespace {
// Drives a station in another process by sending one fixed-size record per request and, for
// operations that answer, blocking on the reply before anything else is sent. Times cross the link
// on the station's own clock, which restarts with each boot, so bootTime_ is subtracted on the way
// out and added on the way in. A power cycle is shutdown, which collects the Carry, followed by
// boot, which hands it to the next process. A failed transfer ends in lost, which clears the
// descriptor and pid and throws.
constexpr int kLinkFd = 3;  // the station process finds the link here
}

RemoteStation::RemoteStation(StationCommand command) : command_(std::move(command)) {
  boot(nullptr);
}

// A LinkError must not leave a destructor. pid_ is negative once finish or a lost link has ended
// the process.
RemoteStation::~RemoteStation() {
  if (pid_ < 0) return;
  try {
    shutdown();
  } catch (const LinkError&) {
    // Already gone: nothing left to save.
  }
}

void RemoteStation::boot(const Carry* carry) {
  int pair[2];
  // SOCK_SEQPACKET keeps record boundaries, so one receive yields one whole message. SOCK_CLOEXEC
  // keeps our end out of the child, where it would hold the link open after we close it.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    throw LinkError(std::string("cannot make the station link: ") + std::strerror(errno));
  }
  std::vector<std::string> args{command_.program};
  args.insert(args.end(), command_.args.begin(), command_.args.end());
  if (carry) {
    args.push_back("--carry");
    args.push_back(carry->toText());
  } else {
    args.insert(args.end(), command_.firstBootArgs.begin(), command_.firstBootArgs.end());
  }
  args.push_back("--fd");
  args.push_back(std::to_string(kLinkFd));
  pid_t pid;
  ChildSetup setup;
  setup.handOn = {{pair[1], kLinkFd}};
  // Our copy of the child's end is closed right after this, whether or not the start worked: while
  // it stayed open, a receive would block after the station's death instead of seeing the end of
  // the link.
  const int err = startChild(std::move(args), setup, pid);
  ::close(pair[1]);
  if (err != 0) {
    ::close(pair[0]);
    throw LinkError("cannot start " + command_.program + ": " + std::strerror(err));
  }
  fd_ = pair[0];
  pid_ = pid;
  // Set before status, which adds it to the station's time: a boot begun at 5 s whose station
  // reports 0.2 s puts now_ at 5.2 s.
  bootTime_ = now_;
  ++boots_;
  // Start-up itself takes simulated time (delays, the display's set-up): catch up with it.
  now_ = status().timeNs;
}

Carry RemoteStation::shutdown() {
  send(Op::shutdown);
  auto reply = receive<WireReply>();
  ::close(fd_);
  fd_ = -1;
  // Waiting for the exit keeps a following boot from starting while the old process is still
  // saving its flash page.
  int wstatus = 0;
  ::waitpid(pid_, &wstatus, 0);
  // Cleared before the record is parsed, so a malformed one does not make the destructor shut down
  // an ended process again.
  pid_ = -1;
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == kStationSaveFailed) saveFailed_ = true;
  reply.text[sizeof reply.text - 1] = '\0';
  auto carry = Carry::fromText(reply.text);
  if (!carry) throw LinkError("station sent a malformed power-cycle record");
  return *carry;
}

void RemoteStation::lost(const char* doing) const {
  std::ostringstream why;
  why << "the station process ended while " << doing;
  // Closing our end lets a station that is still running see the end of the link and exit.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  int wstatus = 0;
  if (pid_ > 0 && ::waitpid(pid_, &wstatus, 0) == pid_) {
    if (WIFEXITED(wstatus)) why << " (exit status " << WEXITSTATUS(wstatus) << ")";
    if (WIFSIGNALED(wstatus)) why << " (signal " << WTERMSIG(wstatus) << ")";
  }
  pid_ = -1;
  throw LinkError(why.str());
}

void RemoteStation::send(Op op, int64_t value, const std::string& text, int64_t interval,
                         int32_t count) const {
  WireRequest r{};
  r.op = op;
  r.value = value;
  r.interval = interval;
  r.count = count;
  std::strncpy(r.text, text.c_str(), sizeof r.text - 1);
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a dead station into an error for lost, where SIGPIPE would by
    // default end the app.
    n = ::send(fd_, &r, sizeof r, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof r)) lost("taking a request");
}

template <typename T>
T RemoteStation::receive() const {
  T reply{};
  ssize_t n;
  do {
    n = ::recv(fd_, &reply, sizeof reply, 0);
  } while (n < 0 && errno == EINTR);
  // A closed link reads as 0 bytes, so it fails this check just as a wrong-sized record does.
  if (n != static_cast<ssize_t>(sizeof reply)) lost("answering");
  return reply;
}

void RemoteStation::advanceTo(Nanoseconds timeNs) {
  if (timeNs <= now_) return;
  send(Op::advanceTo, timeNs - bootTime_);
  now_ = timeNs;
}

void RemoteStation::turn(int detents) { send(Op::turn, detents); }
void RemoteStation::pressTurn(int detents) { send(Op::pressTurn, detents); }
void RemoteStation::click() { send(Op::click); }
void RemoteStation::longClick() { send(Op::longClick); }
void RemoteStation::setInStand(bool v) { send(Op::setInStand, v); }
void RemoteStation::setLoad(bool v) { send(Op::setLoad, v); }
void RemoteStation::setTipPresent(bool v) { send(Op::setTipPresent, v); }

bool RemoteStation::selectTip(const std::string& name) {
  send(Op::selectTip, 0, name);
  return receive<WireReply>().value != 0;
}

std::vector<std::string> RemoteStation::tipNames() const {
  send(Op::tipNames);
  auto reply = receive<WireReply>();
  reply.text[sizeof reply.text - 1] = '\0';
  std::vector<std::string> names;
  std::istringstream in(reply.text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

std::string RemoteStation::finish() {
  if (pid_ >= 0) shutdown();
  return saveFailed_ ? "the station could not save its settings page" : "";
}

bool RemoteStation::setFault(const scenario::Fault& fault) {
  char drift[64];
  // 17 significant digits bring finite doubles back exactly; the request's own number fields are
  // integers.
  std::snprintf(drift, sizeof drift, "%.17g %.17g", fault.countsPerS, fault.fromCounts);
  send(Op::setFault, static_cast<int64_t>(fault.kind), drift, 0, fault.stuckCounts);
  return receive<WireReply>().value != 0;
}

void RemoteStation::powerCycle() {
  Carry carry = shutdown();
  boot(&carry);
}

namespace {

scenario::StationStatus fromWire(WireStatus w, Nanoseconds bootTime) {
  w.tip[sizeof w.tip - 1] = '\0';
  w.stopped[sizeof w.stopped - 1] = '\0';
  scenario::StationStatus s;
  s.timeNs = w.timeNs + bootTime;
  s.trueTipC = w.trueTipC;
  s.readingC = w.readingC;
  s.setC = w.setC;
  s.screen = w.screen;
  s.duty = w.duty;
  s.mode = static_cast<scenario::IronMode>(w.mode);
  s.buzzer = w.buzzer;
  s.inStand = w.inStand;
  s.tipPresent = w.tipPresent;
  s.load = w.load;
  s.tip = w.tip;
  s.stopped = w.stopped;
  return s;
}

}  // namespace

scenario::StationStatus RemoteStation::status() {
  send(Op::status);
  return fromWire(receive<WireStatus>(), bootTime_);
}

std::vector<scenario::StationStatus> RemoteStation::sampleEvery(Nanoseconds first,
                                                                Nanoseconds interval, int count) {
  std::vector<scenario::StationStatus> looks;
  while (count > 0) {
    // A count of 600 goes out as batches of 256, 256 and 88, each answered by one datagram; zero
    // or less sends nothing.
    int batch = std::min(count, kMaxSamplesPerReply);
    send(Op::sampleEvery, first - bootTime_, {}, interval, batch);
    std::vector<WireStatus> wire(batch);
    ssize_t n;
    do {
      n = ::recv(fd_, wire.data(), wire.size() * sizeof(WireStatus), 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(wire.size() * sizeof(WireStatus))) lost("answering");
    for (const auto& w : wire) looks.push_back(fromWire(w, bootTime_));
    // The batch's last sample lies batch - 1 intervals after first; max keeps now_ from moving
    // back when the samples lie before it.
    now_ = std::max(now_, first + (batch - 1) * interval);
    first += batch * interval;
    count -= batch;
  }
  return looks;
}

image::MonoImage RemoteStation::panel() {
  send(Op::panel);
  auto w = receive<WirePanel>();
  return image::MonoImage::fromPageLayout(w.pages, 128, 64);
}

}  // namespace tipctl::link
