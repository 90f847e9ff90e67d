// The framing of gdb's remote serial protocol in acknowledged mode: packets "$body#cc" with the
// body's checksum in two hex digits, '+' and '-' acknowledgements both ways, and the interrupt
// byte 0x03 between packets. The reader takes each byte once and holds at most one body of
// kMaxPacketBody characters, so any stream costs linear time and bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tipctl::emu {

class GdbFramer {
 public:
  // The longest body taken (gdb is told it as PacketSize), and the longest one sent.
  static constexpr size_t kMaxPacketBody = 0x4000;
  // How often one packet is sent again on gdb's '-' before it is given up (gdb itself tries as
  // often before it gives up on a reply).
  static constexpr int kMaxRetransmits = 3;

  enum class Received {
    Nothing,    // framing, an acknowledgement, a bad packet (answered '-') or noise between packets
    Packet,     // a whole packet with a good checksum, acknowledged '+': its body is body()
    Oversized,  // a packet longer than kMaxPacketBody with a good checksum, acknowledged '+';
                // its body was not kept
    Interrupt,  // 0x03 between packets: gdb's Ctrl-C
  };

  // Takes one byte from gdb. Acknowledgements and the retransmission a '-' asks for go to `out`.
  Received take(char byte, std::string& out);
  // The body of the packet take() last returned as Packet.
  const std::string& body() const { return body_; }
  // Frames `body` (at most kMaxPacketBody characters, none of them '$', '#' or '}') into `out`
  // and keeps it until gdb acknowledges it.
  void send(std::string_view body, std::string& out);

 private:
  enum class State { Between, Body, FirstDigit, SecondDigit };
  Received endOfPacket(int secondDigit, std::string& out);

  State state_ = State::Between;
  std::string body_;
  bool oversized_ = false;
  uint8_t sum_ = 0;
  int firstDigit_ = 0;
  std::string unacknowledged_;  // the last packet sent, framed; empty once acknowledged
  int retransmits_ = 0;
};

// The value of a hex digit, or -1.
int hexDigitValue(char c);

}  // namespace tipctl::emu
