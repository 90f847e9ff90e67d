// The messages between the station app and a station process: one fixed-size record per
// request and reply, sent as datagrams over a local SOCK_SEQPACKET socket pair.
#pragma once

#include <cstdint>

namespace tipctl::link {

enum class Op : uint8_t {
  advanceTo,      // value: time (ns, station clock); no reply
  turn,           // value: detents; no reply
  pressTurn,      // value: detents; no reply
  click,          // no reply
  longClick,      // no reply
  setInStand,     // value: 0/1; no reply
  setLoad,        // value: 0/1; no reply
  setTipPresent,  // value: 0/1; no reply
  selectTip,      // text: name; reply value 0/1
  tipNames,       // reply text: names, one per line
  status,         // reply: WireStatus
  panel,          // reply: WirePanel
  shutdown,       // reply: WireCarry; the station process then saves its flash and exits
  sampleEvery,    // value: first time, interval, count; reply: count WireStatus in one datagram
  setFault,       // value: fault kind, count: stuck counts, text: drift rate and start;
                  // reply value 0/1
};

constexpr int kMaxSamplesPerReply = 256;

// Exit status of a station process whose settings page could not be saved.
constexpr int kStationSaveFailed = 3;

constexpr int kTextSize = 256;

struct WireRequest {
  Op op;
  int64_t value;
  int64_t interval;      // sampleEvery
  int32_t count;         // sampleEvery
  char text[kTextSize];  // zero-terminated
};

struct WireStatus {
  int64_t timeNs;
  double trueTipC;
  double duty;
  int32_t readingC;
  int32_t setC;
  int32_t screen;
  uint8_t mode;
  uint8_t buzzer, inStand, tipPresent, load;
  char tip[64];
  char stopped[128];  // why the firmware stopped for good; "" while it runs
};

// Panel picture in the display's page layout: pixel (x, y) is bit y % 8 of byte x + 128 (y / 8).
struct WirePanel {
  uint8_t pages[128 * 64 / 8];
};

// What outlives a power cycle besides the flash page: the tip's heat and the world's controls.
struct WireCarry {
  double heaterC, sensorC, bodyC;
  uint8_t inStand, tipPresent, load;
  char tip[64];
};

struct WireReply {
  int64_t value;
  char text[kTextSize * 4];
};

}  // namespace tipctl::link
