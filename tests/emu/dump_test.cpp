// Dumps of the real image's pins on the emulated chip: the heater gate at full output, and the
// display bus complete enough to rebuild the panel's picture across a power cycle.
#include <gtest/gtest.h>

#include "../temp_path.h"
#include "emu/emu_station.h"
#include "emulated_image.h"
#include "vcd/gate_pulses.h"
#include "vcd/pin_probe.h"
#include "vcd/vcd_reader.h"
#include "world/ssd1306_panel.h"

namespace {

namespace emu = tipctl::emu;
namespace vcd = tipctl::vcd;
using vcd::testing::Dump;

constexpr uint64_t kMs = 1'000'000;
constexpr double kCountNs = 17.0 / 48.0 * 1000.0;  // TIM4 counts 48 MHz / 17

class DumpedImage : public EmulatedImage {
 protected:
  // A station of this profile's image with a probe on the chosen pins.
  emu::EmuStationConfig config(const std::string& pins) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dump.path = tipctl::testing::processTempPath("emu-p" + std::to_string(kProfile) + "-" +
                                                 test->name() + ".vcd");
    dump.pins = *vcd::parsePinList(pins);
    emu::EmuStationConfig c;
    c.profile = kProfile;
    c.fresh = true;
    c.probe = [this](tipctl::world::ChipSide& world) {
      return std::make_unique<vcd::PinProbe>(world, dump);
    };
    return c;
  }
  Dump finish(emu::EmuStation& station) {
    EXPECT_EQ(station.finish(), "");
    return vcd::testing::readDump(dump.path);
  }
  vcd::ProbeOptions dump;
};

TEST_F(DumpedImage, FullOutputDrivesTheGateFor1284Of1501Counts) {
  emu::EmuStation station(config("heater"));
  station.advanceTo(2000 * kMs);
  station.turn(+1);
  station.advanceTo(3000 * kMs);
  const auto pulses = vcd::testing::gatePulses(finish(station).signal("heater_PB8"), 2500 * kMs,
                                               3000 * kMs, kCountNs, 1501);
  // Between the measurements (about 330 heater-off windows a second) the gate runs.
  EXPECT_EQ(vcd::testing::pwmMismatch(pulses, 1501, 1284, 0.05, 100, 100), "");
}

// The bytes decoded from the clock and data lines, taken by a panel of our own as DC says and
// reset while RST is low, give the picture the station's panel shows: the bus is in the dump
// whole, before and after a power cycle, at which the chip's lines float until the new boot
// drives them.
TEST_F(DumpedImage, TheBusRebuildsThePanelAcrossAPowerCycle) {
  emu::EmuStation station(config("oled"));
  station.advanceTo(1500 * kMs);
  const uint64_t cycle = station.now();
  station.powerCycle();
  station.advanceTo(cycle + 1800 * kMs);  // past the splash, on the main screen
  const Dump d = finish(station);
  // The dump stamps the power-up at the nearest unit, which may be just after the cycle's
  // nanosecond; the new boot drives its lines milliseconds later.
  const uint64_t afterPowerUp = cycle + vcd::kTimescaleNs;
  for (const char* line : {"oled_cs_PA0", "oled_dc_PA8", "oled_rst_PA9", "oled_sck_PA5"})
    EXPECT_EQ(d.signal(line).at(afterPowerUp), 'z') << line;

  tipctl::world::Ssd1306Panel panel;
  const auto& rst = d.signal("oled_rst_PA9");
  const auto resets = rst.changesTo('0');
  size_t nextReset = 0;
  const auto bytes = vcd::testing::decodeSpi(d.signal("oled_sck_PA5"), d.signal("oled_mosi_PA7"));
  ASSERT_GT(bytes.size(), 4000u) << "start-up commands and frames of both boots";
  for (const auto& byte : bytes) {
    for (; nextReset < resets.size() && resets[nextReset] < byte.timeNs; ++nextReset) panel.reset();
    panel.onSpiByte(byte.value, d.signal("oled_dc_PA8").at(byte.timeNs) == '1',
                    d.signal("oled_cs_PA0").at(byte.timeNs) == '1');
  }
  EXPECT_EQ(resets.size(), 2u) << "one reset pulse a boot";
  EXPECT_GT(panel.picture().litCount(), 100) << "something on the glass";
  EXPECT_EQ(panel.picture().toTextArt(), station.panel().toTextArt());
}

}  // namespace
