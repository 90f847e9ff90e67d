// Dumps of the virtual station running the firmware: the heater gate at full output, the
// display bus against the bytes the panel got, the knob's lines under a scripted hand.
#include <gtest/gtest.h>

#include <memory>

#include "../temp_path.h"
#include "station/station.h"
#include "vcd/gate_pulses.h"
#include "vcd/pin_probe.h"
#include "vcd/vcd_reader.h"

namespace tipctl::vcd {
namespace {

using testing::Dump;
using testing::Signal;

constexpr uint64_t kMs = 1'000'000;
constexpr double kCountNs = 17.0 / 48.0 * 1000.0;  // TIM4 counts 48 MHz / 17

// A time as the dump has it: to the nearest unit of its timescale.
constexpr uint64_t inDump(uint64_t ns) {
  return (ns + kTimescaleNs / 2) / kTimescaleNs * kTimescaleNs;
}

// The virtual station with a probe on its wires, run in the scenario player's steps.
class DumpedStation : public ::testing::Test {
 protected:
  DumpedStation() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    options.path = tipctl::testing::processTempPath(std::string("board-") + test->name() + ".vcd");
  }

  void boot() {
    sim::StationConfig config = sim::StationConfig::forProfile(1);
    config.wires = [this](world::ChipSide& world) -> world::ChipSide& {
      probe = std::make_unique<PinProbe>(world, options);
      return *probe;
    };
    station = std::make_unique<sim::Station>(config);
    station->boot();
  }
  void runTo(uint64_t ns) {
    while (station->nowNs() < ns) {
      station->runForNs(std::min<uint64_t>(20 * kMs, ns - station->nowNs()));
      probe->settledTo(station->nowNs());
    }
  }
  Dump finish() {
    EXPECT_EQ(probe->finish(station->nowNs()), "");
    return testing::readDump(options.path);
  }

  ProbeOptions options;
  std::unique_ptr<PinProbe> probe;  // outlives the station
  std::unique_ptr<sim::Station> station;
};

// Heating a cold tip the PID gives its full output, compare 1284 of the 1501 counts: every
// period inside a running stretch of the gate is 1501 counts long and high for 1284. The
// stretches are parted by the sampling's heater-off windows (the first and last pulse of a
// stretch can be cut short by the stop and the counter's resumption).
TEST_F(DumpedStation, FullOutputDrivesTheGateFor1284Of1501Counts) {
  options.pins = *parsePinList("heater");
  boot();
  runTo(2000 * kMs);
  station->turn(+1);
  runTo(3000 * kMs);
  const testing::GatePulses pulses =
      testing::gatePulses(finish().signal("heater_PB8"), 2500 * kMs, 3000 * kMs, kCountNs, 1501);
  // Between the measurements (333 heater-off windows a second) the gate runs.
  EXPECT_EQ(testing::pwmMismatch(pulses, 1501, 1284, 0.05, 100, 100), "");
}

// Decoded from the clock and data edges in the firmware's SPI mode (0, MSB first), the bus
// carries the bytes the display got, each while DC said what it is and CS selected the panel:
// the start-up's commands and the first frames.
TEST_F(DumpedStation, TheBusCarriesTheBytesThePanelGot) {
  options.pins = *parsePinList("oled");
  boot();
  runTo(700 * kMs);
  const Dump d = finish();
  const auto decoded = testing::decodeSpi(d.signal("oled_sck_PA5"), d.signal("oled_mosi_PA7"));
  const auto& got = station->spi().bytes();
  ASSERT_GT(got.size(), 2000u) << "the start-up's commands and two frames";
  EXPECT_EQ(d.signal("oled_sck_PA5").at(decoded.front().timeNs - 1000), '0')
      << "the clock idles low from the pin's set-up on";
  ASSERT_EQ(decoded.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(decoded[i].value, got[i].value);
    ASSERT_EQ(d.signal("oled_dc_PA8").at(decoded[i].timeNs), got[i].dcHigh ? '1' : '0');
    ASSERT_EQ(d.signal("oled_cs_PA0").at(decoded[i].timeNs), '0');
  }
}

// Quarter steps of the knob's lines, Gray-coded: +1 a step clockwise (B falls first).
int quarterSteps(const Signal& a, const Signal& b, uint64_t fromNs, uint64_t toNs) {
  std::vector<uint64_t> edges;
  for (const Signal* line : {&a, &b}) {
    for (const auto& level : line->levels)
      if (level.timeNs >= fromNs && level.timeNs < toNs) edges.push_back(level.timeNs);
  }
  std::sort(edges.begin(), edges.end());
  auto state = [&](uint64_t t) { return (a.at(t) == '1' ? 2 : 0) | (b.at(t) == '1' ? 1 : 0); };
  static constexpr int kClockwiseNext[4] = {1, 3, 0, 2};  // 3 -> 2 -> 0 -> 1 -> 3
  int steps = 0, before = state(fromNs - 1);
  for (uint64_t t : edges) {
    const int now = state(t);
    steps += kClockwiseNext[before] == now ? +1 : kClockwiseNext[now] == before ? -1 : 0;
    before = now;
  }
  return steps;
}

// A scripted hand: two detents clockwise, one back, a click. The lines change at the knob's
// own times (edges 2 ms apart, detents 10 ms apart) and decode to the detents turned.
TEST_F(DumpedStation, AScriptedTurnShowsOnTheKnobsLines) {
  options.pins = *parsePinList("knob");
  boot();
  runTo(1000 * kMs);
  const uint64_t start = inDump(station->nowNs());
  station->turn(+2);
  const uint64_t back = inDump(station->world().knob().busyUntil());
  station->turn(-1);
  const uint64_t click = inDump(station->world().knob().busyUntil());
  station->press(250);
  runTo(2000 * kMs);
  const Dump d = finish();
  const Signal& a = d.signal("knob_a_PB1");
  const Signal& b = d.signal("knob_b_PB0");
  const world::KnobParams knob{};
  EXPECT_EQ(b.changesTo('0', start).front(), start) << "clockwise: B falls first";
  EXPECT_EQ(a.changesTo('0', start).front(), start + knob.edgeSpacingNs);
  EXPECT_EQ(b.changesTo('0', start).at(1), start + 3 * knob.edgeSpacingNs + knob.detentSpacingNs)
      << "the second detent";
  EXPECT_EQ(quarterSteps(a, b, 0, back), 8);
  EXPECT_EQ(quarterSteps(a, b, back, click), -4);
  const Signal& button = d.signal("button_PB5");
  ASSERT_EQ(button.changesTo('0').size(), 1u);
  EXPECT_EQ(button.changesTo('0').front(), click);
  EXPECT_EQ(button.changesTo('1').front() - click, 250 * kMs);
}

}  // namespace
}  // namespace tipctl::vcd
