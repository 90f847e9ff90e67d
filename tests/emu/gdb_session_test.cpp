// gdb's packet handler on its own, over a core of plain arrays: the framing (checksums, '-',
// oversized packets, packets cut short), and what every command answers to good and hostile
// arguments, with nothing changed by a refused one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/gdb_session.h"
#include "gdb_fake_target.h"

namespace tipctl::emu {
namespace {

// The checksum is the byte sum modulo 256 in two lower-case hex digits: "?" is 0x3f, so it goes
// out as "$?#3f". Summing as uint8_t keeps bytes above 0x7f from counting as negative where char
// is signed.
std::string framed(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum += static_cast<uint8_t>(c);
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  return "$" + body + tail;
}

std::string hex(const std::string& text) {
  std::string out;
  char digits[3];
  for (char c : text) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<uint8_t>(c));
    out += digits;
  }
  return out;
}

class GdbSessionTest : public ::testing::Test {
 protected:
  // What the session sends back to `bytes`.
  std::string feed(const std::string& bytes) {
    // Taking the output also empties it, so each call returns only what these bytes caused, not
    // earlier replies.
    session.receive(bytes);
    return session.takeOutput();
  }
  // The reply body to one good packet (after its '+').
  std::string ask(const std::string& body) {
    const std::string out = feed(framed(body));
    // The shortest well-formed answer is "+$#00", five characters; the substr drops the leading
    // "+$" and the trailing "#" with its two digits. A refused or unanswered packet comes back as
    // "unframed: ...", which matches no expected reply.
    if (out.size() < 5 || out[0] != '+' || out[1] != '$') return "unframed: " + out;
    return out.substr(2, out.size() - 5);
  }

  // Declared before the session, which is built over it; members are constructed in this order.
  FakeGdbTarget target;
  GdbSession session{target};
};

TEST_F(GdbSessionTest, FramingChecksumsAcknowledgementsAndRetransmission) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  // The stop reply "T05" sums to 0x54 + 0x30 + 0x35 = 0xb9. The bad-checksum packet would need 25,
  // not 00. A packet cut short draws no '-' of its own: only the packet that follows it is
  // answered.
  const std::vector<Case> cases = {
      {"a good packet is acknowledged and answered", "$?#3f", "+$T05#b9"},
      {"a bad checksum is answered '-' and not served", "$m8000000,4#00", "-"},
      {"checksum digits that are not hex", "$?#zz", "-"},
      {"a packet cut short by the next '$'", "$m80$?#3f", "+$T05#b9"},
      {"noise and acknowledgements between packets", "x+\r\n$?#3f", "+$T05#b9"},
      {"an empty packet", "$#00", "+$#00"},
      {"the interrupt byte while halted changes nothing", "\x03", ""},
  };
  // A new session for each case, so that a half-received packet or an unacknowledged reply cannot
  // leak into the next one.
  for (const Case& c : cases) {
    GdbSession fresh(target);
    fresh.receive(c.in);
    EXPECT_EQ(fresh.takeOutput(), c.out) << c.what;
  }
  // A '-' from gdb sends the last packet again, a few times at most; a '+' ends that.
  EXPECT_EQ(feed("$?#3f"), "+$T05#b9");
  // Three resends are the limit; the fourth '-' gets nothing.
  EXPECT_EQ(feed("---"), "$T05#b9$T05#b9$T05#b9");
  EXPECT_EQ(feed("-"), "");
  feed("$?#3f+");
  EXPECT_EQ(feed("-"), "");
  EXPECT_EQ(target.memoryWrites + target.registerWrites, 0);
}

TEST_F(GdbSessionTest, AnswersTheSameWhateverPiecesTheBytesComeIn) {
  // The stream mixes good packets, a '-' that forces a resend, and "$m2#00", whose sum is really
  // 9f. The last read returns what the M packet wrote, so finding "$abcd#" below shows that the
  // write was served in mid-stream.
  const std::string stream = framed("qSupported:xmlRegisters=arm") + "+" + framed("g") + "+" +
                             framed("m8000000,10") + "-+" + framed("M20000000,2:abcd") + "+$m2#00" +
                             framed("m20000000,2") + "+";
  session.receive(stream);
  const std::string whole = session.takeOutput();
  // A second target, since the first run has already written to its RAM; both runs must start from
  // the same contents.
  FakeGdbTarget other;
  GdbSession bytewise(other);
  std::string pieces;
  for (char c : stream) {
    bytewise.receive(std::string(1, c));
    pieces += bytewise.takeOutput();
  }
  EXPECT_EQ(pieces, whole);
  EXPECT_NE(whole.find("$abcd#"), std::string::npos) << whole;
}

TEST_F(GdbSessionTest, APacketOverPacketSizeIsRefusedAndTheNextOneServed) {
  EXPECT_EQ(ask("qSupported"), "PacketSize=4000;qXfer:features:read+");
  const std::string longest(GdbFramer::kMaxPacketBody, 'v');
  EXPECT_EQ(ask(longest), "");  // served: an unknown packet
  // One byte over the limit. The checksum is good, so the packet is still acknowledged with '+',
  // and the refusal comes as an error reply.
  EXPECT_EQ(ask(longest + "v"), "E01");
  // The body is never kept, however long: the checksum still decides.
  std::string huge = "$M20000000,1:01" + std::string(8 * GdbFramer::kMaxPacketBody, '0') + "#00";
  EXPECT_EQ(feed(huge), "-");
  EXPECT_EQ(ask("?"), "T05");
  EXPECT_EQ(target.memoryWrites, 0);
}

TEST_F(GdbSessionTest, RegistersOutsideTheDescriptionAndBadNumbersAreRefused) {
  target.registers[0] = 0x11223344;
  target.registers[kGdbXpsr] = 0x01000000;
  struct Case {
    std::string packet;
    std::string reply;
  };
  // Register numbers are hex: p10 is register 16, xPSR, and p11 is one past the last. Values
  // travel as target bytes, low byte first, so 0x11223344 reads "44332211". p100000010 would pass
  // as 10 if cut to 32 bits. The two G packets are one byte short and one register too long, and
  // must be refused before the first register is written.
  const std::vector<Case> cases = {
      {"p0", "44332211"},
      {"p10", "00000001"},
      {"p11", "E01"},
      {"p-1", "E01"},
      {"p-10", "E01"},
      {"p", "E01"},
      {"pg", "E01"},
      {"p+1", "E01"},
      {"p000000010", "E01"},
      {"pffffffff", "E01"},
      {"p100000010", "E01"},
      {"P-3f=00000000", "E01"},
      {"P11=00000000", "E01"},
      {"P0=000000", "E01"},
      {"P0=0000000000", "E01"},
      {"P0=0000000g", "E01"},
      {"P0", "E01"},
      {"P=00000000", "E01"},
      {"G" + std::string(8 * kGdbRegisterCount - 2, '0'), "E01"},
      {"G" + std::string(8 * kGdbRegisterCount + 8, '0'), "E01"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.packet), c.reply) << c.packet;
  EXPECT_EQ(target.registerWrites, 0);

  EXPECT_EQ(ask("P10=00000061"), "OK");
  EXPECT_EQ(target.registers[kGdbXpsr], 0x61000000u);
  EXPECT_EQ(ask("g").size(), 8u * kGdbRegisterCount);
}

TEST_F(GdbSessionTest, MemoryRangesAreCheckedWholeBeforeAnyByteIsTouched) {
  target.ram[0xffe] = 0x5a;
  struct Case {
    std::string packet;
    std::string reply;
  };
  // RAM is 20 KiB, so it ends at 0x20005000, and four bytes from 0x20004ffe overrun it by two. An
  // address of 120000000 would land on valid RAM if cut to 32 bits. A wrapping or empty range that
  // reached the target would abort the test there.
  const std::vector<Case> cases = {
      {"m8000000,4", "ffffffff"},      {"m20000ffe,1", "5a"},
      {"m20004ffe,4", "E01"},  // runs past the end of RAM
      {"mffffffff,2", "E01"},  // wraps
      {"m20000000,0", "E01"},          {"m-20000000,4", "E01"},
      {"m20000000,-4", "E01"},         {"m20000000", "E01"},
      {"m120000000,4", "E01"},         {"m20000000,4,4", "E01"},
      {"M20000000,100:01", "E01"},  // fewer bytes than the length
      {"M20000000,1:0102", "E01"},  // more
      {"M20000000,2:01g2", "E01"},     {"M20000000,2", "E01"},
      {"M20004ffe,4:01020304", "E01"}, {"Mfffffffe,4:01020304", "E01"},
      {"M30000000,1:01", "E01"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.packet), c.reply) << c.packet;
  EXPECT_EQ(target.memoryWrites, 0);
  // This is the byte at 0x20004ffe, the first one the refused four-byte write would have changed.
  EXPECT_EQ(target.ram[target.ram.size() - 2], 0);

  EXPECT_EQ(ask("M20004ffe,2:0102"), "OK");
  EXPECT_EQ(ask("m20004ffe,2"), "0102");
  // An empty write succeeds without reaching the target, which aborts on size 0; an empty read is
  // refused above.
  EXPECT_EQ(ask("M20000000,0:"), "OK");
  // A read longer than a reply holds is answered in part; gdb asks again for the rest.
  EXPECT_EQ(ask("m20000000,4000").size(), GdbFramer::kMaxPacketBody);
}

TEST_F(GdbSessionTest, WatchpointsCoverRamWholeAndStopAtTheAddressAccessed) {
  struct Case {
    std::string packet;
    std::string reply;
  };
  // E01 marks bad arguments to a known kind; the empty reply to Z5 means the packet is not
  // supported.
  const std::vector<Case> refused = {
      {"Z2,ffffffff,2", "E01"},  // wraps
      {"Z2,20004fff,2", "E01"},  // runs past RAM
      {"Z3,8000000,4", "E01"},   // flash
      {"Z4,20000000,0", "E01"}, {"Z2,20000000", "E01"}, {"Z2,-20000000,4", "E01"},
      {"Z2;20000000,4", "E01"}, {"Z5,20000000,4", ""},  // a kind there is not
  };
  for (const Case& c : refused) EXPECT_EQ(ask(c.packet), c.reply) << c.packet;
  EXPECT_TRUE(session.watches().empty());

  EXPECT_EQ(ask("Z2,20000100,4"), "OK");
  EXPECT_EQ(ask("Z3,20000200,1"), "OK");
  EXPECT_EQ(ask("Z2,20000100,4"), "OK");  // the same watch once
  EXPECT_EQ(session.watches().size(), 2u);

  // The write watch covers 0x20000100 to 0x20000103. A hit reports the first watched byte touched:
  // a write of four bytes at 0x200000fe gives 0x20000100, one starting inside at 0x20000102 gives
  // that address itself.
  EXPECT_FALSE(session.watchHit(0x20000102, 1, false)) << "a read of a write watch";
  EXPECT_FALSE(session.watchHit(0x20000104, 4, true)) << "just after the watch";
  EXPECT_FALSE(session.watchHit(0x200000fc, 4, true)) << "just before it";
  EXPECT_EQ(session.watchHit(0x200000fe, 4, true)->address, 0x20000100u) << "reaching into it";

  const auto hit = session.watchHit(0x20000102, 2, true);
  ASSERT_TRUE(hit);
  // Continue is only acknowledged; its reply is the later stop. The session must be running here,
  // because a stop while halted is not reported.
  EXPECT_EQ(feed(framed("c")), "+");
  session.stopped(kGdbSigTrap, hit);
  EXPECT_EQ(session.takeOutput(), framed("T05watch:20000102;"));

  EXPECT_EQ(ask("z2,20000100,4"), "OK");
  EXPECT_FALSE(session.watchHit(0x20000102, 2, true));
}

TEST_F(GdbSessionTest, ResumeStepInterruptDetach) {
  EXPECT_EQ(ask("Z0,8000101,2"), "OK");
  // Bit 0 of the address, the Thumb bit, is dropped: 0x08000101 is kept as 0x08000100.
  EXPECT_EQ(session.breakpoints().count(0x08000100u), 1u);
  EXPECT_EQ(ask("cxyz"), "E01");
  EXPECT_TRUE(session.halted());

  EXPECT_EQ(feed(framed("c8000200")), "+");
  EXPECT_FALSE(session.halted());
  EXPECT_EQ(target.registers[kGdbPc], 0x08000200u);
  // The interrupt is a bare byte, not a packet, so the stop reply comes without a '+'.
  EXPECT_EQ(feed("\x03"), framed("T02"));
  EXPECT_TRUE(session.halted());
  session.stopped(kGdbSigTrap);  // a stop already reported is not reported twice
  EXPECT_EQ(session.takeOutput(), "");

  EXPECT_EQ(feed(framed("s")), "+");
  EXPECT_TRUE(session.stepping());
  session.stopped(kGdbSigTrap);
  EXPECT_EQ(session.takeOutput(), framed("T05"));
  EXPECT_FALSE(session.stepping());

  // The command text travels as hex. One acknowledgement covers two packets: console text marked
  // 'O', then the closing OK.
  EXPECT_EQ(
      feed(framed("qRcmd," + hex("reset"))),
      "+" + framed("O" + hex("tipctl-emu: reset, halted at the reset vector\n")) + framed("OK"));
  EXPECT_EQ(target.resets, 1);
  // Three hex digits do not make whole bytes.
  EXPECT_EQ(ask("qRcmd,726"), "E01");

  // Both packets arrive in one piece, yet the g after the detach gets not even a '+'. Detaching
  // also leaves the core running.
  EXPECT_EQ(feed(framed("D") + framed("g")), "+" + framed("OK"));
  EXPECT_TRUE(session.detached());
  EXPECT_FALSE(session.halted());
  EXPECT_EQ(feed(framed("g")), "");
}

}  // namespace
}  // namespace tipctl::emu
