// Packet framing of gdb's remote protocol, one byte at a time.
#include "gdb_framing.h"

namespace tipctl::emu {
namespace {

constexpr char kInterrupt = '\x03';
const char kHexDigits[] = "0123456789abcdef";

}  // namespace

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

GdbFramer::Received GdbFramer::take(char byte, std::string& out) {
  switch (state_) {
    case State::Between:
      if (byte == '$') {
        state_ = State::Body;
        body_.clear();
        oversized_ = false;
        sum_ = 0;
      } else if (byte == '+') {
        // With the copy dropped, a later '-' finds nothing to send again.
        unacknowledged_.clear();
      } else if (byte == '-') {
        // The budget belongs to one packet: send() sets the count back to 0. Once it is used up,
        // further '-' bytes are ignored until the next send().
        if (!unacknowledged_.empty() && retransmits_ < kMaxRetransmits) {
          ++retransmits_;
          out += unacknowledged_;
        }
      } else if (byte == kInterrupt) {
        return Received::Interrupt;
      }
      return Received::Nothing;
    case State::Body:
      if (byte == '#') {
        state_ = State::FirstDigit;
      } else if (byte == '$') {
        // A packet cut short: the new one starts here.
        body_.clear();
        oversized_ = false;
        sum_ = 0;
      } else {
        // The sum runs modulo 256 and goes on past the size limit, so the checksum of an oversized
        // packet can still be verified.
        sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(byte));
        if (body_.size() < kMaxPacketBody)
          body_ += byte;
        else
          oversized_ = true;
      }
      return Received::Nothing;
    case State::FirstDigit:
      // A character that is no hex digit is stored as -1 and refused in endOfPacket(), after the
      // second digit has been consumed.
      firstDigit_ = hexDigitValue(byte);
      state_ = State::SecondDigit;
      return Received::Nothing;
    case State::SecondDigit: state_ = State::Between; return endOfPacket(hexDigitValue(byte), out);
  }
  return Received::Nothing;
}

GdbFramer::Received GdbFramer::endOfPacket(int secondDigit, std::string& out) {
  // Both digits are tested before the shift, so -1 never enters it. For the body "g" (0x67) the
  // digits '6' and '7' give 6 << 4 | 7 = 103, equal to the sum.
  const bool good =
      firstDigit_ >= 0 && secondDigit >= 0 && (firstDigit_ << 4 | secondDigit) == sum_;
  if (!good) {
    body_.clear();
    out += '-';
    return Received::Nothing;
  }
  out += '+';
  if (oversized_) {
    body_.clear();
    return Received::Oversized;
  }
  return Received::Packet;
}

// The body "OK" sums to 0x4F + 0x4B = 0x9A and goes out as "$OK#9a". A new packet replaces the
// kept copy of the previous one, acknowledged or not.
void GdbFramer::send(std::string_view body, std::string& out) {
  uint8_t sum = 0;
  for (char c : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  unacknowledged_.clear();
  unacknowledged_.reserve(body.size() + 4);
  unacknowledged_ += '$';
  unacknowledged_ += body;
  unacknowledged_ += '#';
  unacknowledged_ += kHexDigits[sum >> 4];
  unacknowledged_ += kHexDigits[sum & 15];
  retransmits_ = 0;
  out += unacknowledged_;
}

}  // namespace tipctl::emu
