// Request loop of a station process.
#include "serve.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "wire.h"

namespace tipctl::link {
namespace {

// Runs the station's end of the link: takes one request at a time, calls the matching
// StationControl method and, for operations with an answer, sends one reply before reading the
// next request. The client blocks on that reply, so leaving it out would hang the client, and
// answering a request that expects none would put later replies out of step. Times pass through
// unconverted, on the station's own clock.
template <typename T>
void reply(int fd, const T& message) {
  // A failed send means the app has gone; the next receive sees that and ends the loop.
  (void)::send(fd, &message, sizeof message, MSG_NOSIGNAL);
}

void copyText(char* to, size_t size, const std::string& from) {
  std::strncpy(to, from.c_str(), size - 1);
  to[size - 1] = '\0';
}

WireStatus toWire(const scenario::StationStatus& s) {
  WireStatus w{};
  w.timeNs = s.timeNs;
  w.trueTipC = s.trueTipC;
  w.duty = s.duty;
  w.readingC = s.readingC;
  w.setC = s.setC;
  w.screen = s.screen;
  w.mode = static_cast<uint8_t>(s.mode);
  w.buzzer = s.buzzer;
  w.inStand = s.inStand;
  w.tipPresent = s.tipPresent;
  w.load = s.load;
  copyText(w.tip, sizeof w.tip, s.tip);
  copyText(w.stopped, sizeof w.stopped, s.stopped);
  return w;
}

WirePanel toWire(const image::MonoImage& picture) {
  WirePanel w{};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Pixel (5, 10) is bit 2 of byte 5 + 128 * 1 = 133. The pages start zeroed, so only lit
      // pixels need writing.
      if (picture.pixel(x, y)) w.pages[x + 128 * (y / 8)] |= uint8_t(1u << (y % 8));
    }
  }
  return w;
}

}  // namespace

bool serveStation(scenario::StationControl& station, const std::function<Carry()>& carry, int fd) {
  for (;;) {
    WireRequest r;
    ssize_t n = ::recv(fd, &r, sizeof r, 0);
    if (n != static_cast<ssize_t>(sizeof r)) return false;  // the app has gone
    // The cases below use the text as a C string, so its end is set here whatever arrived.
    r.text[kTextSize - 1] = '\0';
    switch (r.op) {
      case Op::advanceTo: station.advanceTo(r.value); break;
      case Op::turn: station.turn(static_cast<int>(r.value)); break;
      case Op::pressTurn: station.pressTurn(static_cast<int>(r.value)); break;
      case Op::click: station.click(); break;
      case Op::longClick: station.longClick(); break;
      case Op::setInStand: station.setInStand(r.value != 0); break;
      case Op::setLoad: station.setLoad(r.value != 0); break;
      case Op::setTipPresent: station.setTipPresent(r.value != 0); break;
      case Op::selectTip: {
        WireReply w{};
        w.value = station.selectTip(r.text);
        reply(fd, w);
        break;
      }
      case Op::tipNames: {
        WireReply w{};
        std::string names;
        for (const auto& name : station.tipNames()) names += name + "\n";
        copyText(w.text, sizeof w.text, names);
        reply(fd, w);
        break;
      }
      case Op::setFault: {
        WireReply w{};
        scenario::Fault fault{static_cast<scenario::Fault::Kind>(r.value),
                              static_cast<int>(r.count)};
        // The drift rate comes first and the start second, in the order the client's setFault
        // prints them.
        std::sscanf(r.text, "%lg %lg", &fault.countsPerS, &fault.fromCounts);
        w.value = station.setFault(fault);
        reply(fd, w);
        break;
      }
      case Op::status: reply(fd, toWire(station.status())); break;
      case Op::sampleEvery: {
        // The client asks for 1 to 256 samples at a time, which pass unchanged; it accepts only a
        // datagram holding as many records as it asked for.
        int count = std::clamp(r.count, 0, kMaxSamplesPerReply);
        std::vector<WireStatus> looks;
        for (const auto& s : station.sampleEvery(r.value, r.interval, count)) {
          looks.push_back(toWire(s));
        }
        (void)::send(fd, looks.data(), looks.size() * sizeof(WireStatus), MSG_NOSIGNAL);
        break;
      }
      case Op::panel: reply(fd, toWire(station.panel())); break;
      case Op::shutdown: {
        // The carry is taken before the reply goes out, because the client builds the next boot's
        // arguments from it.
        Carry c = carry();
        WireReply w{};
        copyText(w.text, sizeof w.text, c.toText());
        reply(fd, w);
        return true;
      }
    }
  }
}

}  // namespace tipctl::link
