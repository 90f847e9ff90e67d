// The dump writer, the pin list and the probe on the wires, without firmware: what a viewer reads
// back from the file.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "../temp_path.h"
#include "vcd/pin_probe.h"
#include "vcd/vcd_reader.h"
#include "vcd/vcd_writer.h"
#include "world/world.h"

namespace tipctl::vcd {
namespace {

using testing::Dump;
using testing::Level;
using testing::readDump;
namespace pins = world::pins;

std::filesystem::path fileFor(const std::string& name) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return tipctl::testing::processTempPath(std::string(test->test_suite_name()) + "-" +
                                          test->name() + "-" + name);
}

ProbeOptions probeOn(const std::filesystem::path& path, PinSet pins = PinSet().set()) {
  ProbeOptions o;
  o.path = path;
  o.pins = pins;
  return o;
}

std::set<std::string> namesOf(const PinSet& set) {
  std::set<std::string> names;
  for (size_t i = 0; i < kStationPinCount; ++i)
    if (set.test(i)) names.insert(stationPins()[i].name);
  return names;
}

TEST(PinList, TakesNamesPinsGroupsAndTakingOut) {
  struct Case {
    const char* list;
    std::set<std::string> pins;
  };
  const Case cases[] = {
      {"heater", {"heater"}},
      {"PB8,pa5", {"heater", "oled_sck"}},
      {"knob,stand", {"knob_a", "knob_b", "button", "stand"}},
      {"all,-spi",
       {"heater", "oled_cs", "oled_dc", "oled_rst", "knob_a", "knob_b", "button", "stand",
        "buzzer"}},
      {"oled,-oled_cs,-PA9", {"oled_sck", "oled_mosi", "oled_dc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const auto set = parsePinList(c.list);
    ASSERT_TRUE(set);
    EXPECT_EQ(namesOf(*set), c.pins);
  }
  EXPECT_EQ(parsePinList("")->count(), kStationPinCount);
  for (const char* bad : {"nope", "heater,", "heater,,stand", "-heater", "all,-all", "PC8"}) {
    std::string why;
    EXPECT_FALSE(parsePinList(bad, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

// Within one 10 ns unit only a signal's last change counts, a pulse that ends where it began
// vanishes, and a change reported late is written at the time already reached. A second writer
// continues the dump from its end.
TEST(VcdWriter, KeepsTimeMovingOnWithinAndAcrossWriters) {
  const auto path = fileFor("dump.vcd");
  {
    auto w = VcdWriter::start(path, {{"a", '0'}, {"b", 'z'}}, "test", "");
    w->change(0, 0, '1');  // at 0: part of the opening values
    w->change(100, 1, '1');
    w->change(103, 1, '0');
    w->change(104, 1, '1');
    w->change(200, 0, '0');
    w->change(204, 0, '1');  // a 4 ns pulse
    w->change(150, 1, '0');  // late
    ASSERT_TRUE(w->end(1000));
  }
  Dump d = readDump(path);
  EXPECT_EQ(d.timescaleNs, kTimescaleNs);
  EXPECT_EQ(d.endNs, 1000u);
  EXPECT_EQ(d.signal("a").levels, (std::vector<Level>{{0, '1'}}));
  EXPECT_EQ(d.signal("b").levels, (std::vector<Level>{{0, 'z'}, {100, '1'}, {200, '0'}}));
  {
    auto w = VcdWriter::resume(path, 2);
    EXPECT_EQ(w->endNs(), 1000u);
    w->change(900, 0, '0');  // before the first writer's end: at its end
    w->change(2000, 1, '1');
    ASSERT_TRUE(w->end(3000));
  }
  d = readDump(path);
  EXPECT_EQ(d.endNs, 3000u);
  EXPECT_EQ(d.signal("a").levels, (std::vector<Level>{{0, '1'}, {1000, '0'}}));
  EXPECT_EQ(d.signal("b").levels.back(), (Level{2000, '1'}));

  const auto other = fileFor("other.txt");
  std::ofstream(other) << "not a dump\n";
  EXPECT_THROW(VcdWriter::resume(other, 2), std::runtime_error);
  EXPECT_THROW(VcdWriter::resume(fileFor("missing.vcd"), 2), std::runtime_error);
}

// The bus lines follow each byte in the SPI mode it went out with.
TEST(PinProbe, ShiftsEachByteOutInItsSpiMode) {
  struct Mode {
    bool cpol, cpha, lsbFirst;
  };
  const uint8_t bytes[] = {0xA5, 0x3C, 0x01, 0xFF, 0x80};
  const double bitNs = 1e9 / 6e6;
  for (const Mode m :
       {Mode{false, false, false}, Mode{false, true, false}, Mode{true, false, false},
        Mode{true, true, false}, Mode{false, false, true}}) {
    SCOPED_TRACE(::testing::Message()
                 << "cpol " << m.cpol << " cpha " << m.cpha << " lsb first " << m.lsbFirst);
    world::World world;
    const auto path = fileFor("spi.vcd");
    {
      PinProbe probe(world, probeOn(path, *parsePinList("spi")));
      probe.spiShifted(
          {1000, 8 * bitNs, bitNs, bytes, std::size(bytes), m.cpol, m.cpha, m.lsbFirst});
      probe.finish(20'000);
    }
    const Dump d = readDump(path);
    const auto& sck = d.signal("oled_sck_PA5");
    const auto decoded =
        testing::decodeSpi(sck, d.signal("oled_mosi_PA7"), m.cpol, m.cpha, m.lsbFirst);
    ASSERT_EQ(decoded.size(), std::size(bytes));
    for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i].value, bytes[i]) << i;
    EXPECT_EQ(sck.changesTo(m.cpol ? '0' : '1').size(), 8 * std::size(bytes));
    EXPECT_EQ(sck.at(20'000), m.cpol ? '1' : '0') << "the clock idles after the last byte";
  }
}

// One station's pin activity, told to the probe through its ChipSide.
struct Activity {
  world::World world;
  std::vector<std::pair<uint64_t, std::function<void(PinProbe&)>>> steps;
};

void addActivity(Activity& a) {
  const double tick = 17.0 / 48.0 * 1000.0;
  const world::PwmDrive full{1000.3, 1501 * tick, 1284 * tick};
  const world::PwmDrive half{30'000'123.7, 1501 * tick, 750 * tick};
  static const uint8_t frame[] = {0x21, 0x00, 0x7F, 0xC3};
  a.world.scheduleInput(pins::kKnobB, false, 2'500'000);
  a.world.scheduleInput(pins::kKnobA, false, 4'500'000);
  a.steps = {
      {1000, [=](PinProbe& p) { p.heaterDriveChanged(full, 1000); }},
      {2'000'000, [](PinProbe& p) { p.outputChanged(pins::kOledCs, false, 2'000'000); }},
      {2'100'000,
       [](PinProbe& p) {
         p.spiShifted({2'100'000, 8e9 / 6e6, 1e9 / 6e6, frame, 4, false, false, false});
       }},
      // The emulated chip takes an input at its next cycle.
      {2'500'020, [](PinProbe& p) { (void)p.takeInputChange(2'500'020); }},
      {4'500'000, [](PinProbe& p) { (void)p.takeInputChange(4'500'000); }},
      {9'000'000, [](PinProbe& p) { p.heaterDriveChanged(world::PwmDrive::off(), 9'000'000); }},
      {9'700'000, [=](PinProbe& p) { p.heaterDriveChanged(full, 9'700'000); }},
      {30'000'000, [=](PinProbe& p) { p.heaterDriveChanged(half, 30'000'000); }},
      {41'000'000, [](PinProbe& p) { p.heaterDriveChanged(world::PwmDrive::on(), 41'000'000); }},
  };
}

std::string dumpOf(uint64_t settleEveryNs, const std::filesystem::path& path) {
  Activity a;
  addActivity(a);
  {
    PinProbe probe(a.world, probeOn(path));
    uint64_t settled = 0;
    for (const auto& [at, step] : a.steps) {
      for (; settleEveryNs && settled + settleEveryNs <= at; settled += settleEveryNs)
        probe.settledTo(settled + settleEveryNs);
      step(probe);
    }
    probe.finish(50'000'000);
  }
  return testing::readText(path);
}

// However the station's time moves on, the same activity gives the same file; the heater's edges
// fall where its waveforms put them, and a new waveform starts at its own time.
TEST(PinProbe, WritesTheSameDumpHoweverOftenTheStationSettles) {
  const std::string once = dumpOf(0, fileFor("once.vcd"));
  EXPECT_EQ(dumpOf(37'000, fileFor("often.vcd")), once);
  EXPECT_EQ(dumpOf(531'604, fileFor("by-period.vcd")), once);

  const Dump d = testing::parseDump(once);
  const auto& heater = d.signal("heater_PB8");
  const double tick = 17.0 / 48.0 * 1000.0;
  const auto rises = heater.changesTo('1', 0, 9'000'000);
  const auto falls = heater.changesTo('0', 0, 9'000'000);
  ASSERT_EQ(rises.size(), 17u);  // 9 ms at 531.6 us a period
  for (size_t k = 0; k < rises.size(); ++k) {
    EXPECT_NEAR(static_cast<double>(rises[k]), 1000.3 + k * 1501 * tick, kTimescaleNs / 2.0);
    EXPECT_NEAR(static_cast<double>(falls[k] - rises[k]), 1284 * tick, kTimescaleNs);
  }
  EXPECT_EQ(heater.at(9'000'000), '0');
  EXPECT_EQ(heater.changesTo('1', 9'000'000, 9'700'001).front(), 9'700'000u)
      << "mid-period, the new waveform's level at once";
  EXPECT_EQ(heater.changesTo('0', 41'000'000).size(), 0u);
  EXPECT_EQ(heater.at(41'000'000), '1');
  EXPECT_EQ(d.signal("knob_b_PB0").levels.back(), (Level{2'500'000, '0'}))
      << "an input at the world's time, though the chip took it later";
}

// Out of reset the chip's outputs float, the gate's pull-down holds the heater off, and what the
// old chip would have driven from then on (the rest of a byte) never happens; the end of the run
// drops what lies beyond it.
TEST(PinProbe, APowerUpFloatsTheOutputsAndTheEndCutsTheDump) {
  world::World world;
  const auto path = fileFor("power.vcd");
  const double tick = 17.0 / 48.0 * 1000.0;
  static const uint8_t bytes[] = {0xFF, 0xFF};
  {
    PinProbe probe(world, probeOn(path));
    probe.outputChanged(pins::kOledCs, true, 1000);
    probe.heaterDriveChanged({2000, 1501 * tick, 1284 * tick}, 2000);
    probe.spiShifted({5000, 8e9 / 6e6, 1e9 / 6e6, bytes, 2, false, false, false});
    probe.chipPoweredUp(5500);
    probe.outputChanged(pins::kOledCs, true, 8000);
    probe.outputChanged(pins::kOledCs, false, 25'000);
    EXPECT_EQ(probe.finish(20'000), "");
  }
  const Dump d = readDump(path);
  EXPECT_EQ(d.endNs, 20'000u);
  EXPECT_EQ(d.signal("oled_cs_PA0").levels,
            (std::vector<Level>{{0, 'z'}, {1000, '1'}, {5500, 'z'}, {8000, '1'}}));
  EXPECT_EQ(d.signal("heater_PB8").levels,
            (std::vector<Level>{{0, '0'}, {2000, '1'}, {5500, '0'}}));
  const auto& sck = d.signal("oled_sck_PA5");
  EXPECT_EQ(sck.levels.back(), (Level{5500, 'z'}));
  EXPECT_EQ(sck.changesTo('1').size(), 3u) << "the bits that went out before the reset";
  EXPECT_EQ(d.signal("stand_PB6").levels.size(), 1u) << "the world's lines stay as they are";
}

}  // namespace
}  // namespace tipctl::vcd
