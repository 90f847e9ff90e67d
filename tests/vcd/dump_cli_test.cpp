// --vcd through the station programs: one dump across the boots of a run with power cycles, and
// the dump as GTKWave's converter and sigrok's decoder (PulseView's input) read it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../temp_path.h"
#include "emu/emu_station.h"
#include "vcd/vcd_reader.h"

namespace tipctl::vcd {
namespace {

using testing::Dump;
constexpr uint64_t kMs = 1'000'000;

std::filesystem::path work(const std::string& name) {
  const auto dir = tipctl::testing::processTempPath("vcd-cli-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs a command line; its exit status (output in dir/NAME.log).
int run(const std::string& command, const std::filesystem::path& log) {
  const int status = std::system((command + " >" + log.string() + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each boot of the virtual station is a process of its own; the dump goes on across them in the
// run's own time: at each power cycle the chip's lines float and the gate is low, the new boot
// resets the panel, and the knob's turns after a cycle come at their scenario times.
TEST(SimDump, OneDumpAcrossTheBootsOfARun) {
  const auto dir = work("power-cycles");
  const std::string scenario = TIPCTL_SOURCE_DIR "/tests/scenarios/power_cycle_keeps_set.scn";
  ASSERT_EQ(run(std::string(TIPCTL_SIM) + " run " + scenario + " --out " + (dir / "out").string() +
                    " --vcd " + (dir / "pins.vcd").string() + " --vcd-pins all,-spi",
                dir / "run.log"),
            0)
      << testing::readText(dir / "run.log");
  const Dump d = testing::readDump(dir / "pins.vcd");
  EXPECT_EQ(d.version, "tipctl-sim");
  EXPECT_EQ(d.endNs, 18'000 * kMs) << "the scenario's end";
  EXPECT_FALSE(d.has("oled_sck_PA5"));
  for (uint64_t cycle : {4000 * kMs, 16'000 * kMs}) {
    SCOPED_TRACE(cycle);
    for (const char* line : {"oled_cs_PA0", "oled_dc_PA8", "oled_rst_PA9", "buzzer_PB7"})
      EXPECT_EQ(d.signal(line).at(cycle), 'z') << line;
    EXPECT_EQ(d.signal("heater_PB8").at(cycle), '0');
    EXPECT_EQ(d.signal("oled_cs_PA0").at(cycle - 1), '1') << "driven until the power went";
  }
  EXPECT_EQ(d.signal("oled_rst_PA9").changesTo('0').size(), 3u) << "a panel reset each boot";
  // The second boot's first turn (at 7 s) and the third boot's standby (no turn after 16 s).
  const auto bFalls = d.signal("knob_b_PB0").changesTo('0', 4000 * kMs);
  ASSERT_FALSE(bFalls.empty());
  EXPECT_GE(bFalls.front(), 7000 * kMs);
  EXPECT_LT(bFalls.front(), 7000 * kMs + 30 * kMs) << "at most a pass after its scenario time";
  EXPECT_TRUE(d.signal("knob_b_PB0").changesTo('0', 16'000 * kMs).empty());
}

// GTKWave's converter takes the dump and gives back the same waveform; sigrok's VCD input and
// SPI decoder find on the display bus the bytes our decoder finds.
TEST(SimDump, GtkWaveAndSigrokReadIt) {
  const auto dir = work("tools");
  std::ofstream(dir / "short.scn") << "at 700ms end\n";
  ASSERT_EQ(run(std::string(TIPCTL_SIM) + " run " + (dir / "short.scn").string() + " --out " +
                    (dir / "out").string() + " --vcd " + (dir / "pins.vcd").string(),
                dir / "run.log"),
            0)
      << testing::readText(dir / "run.log");
  const Dump ours = testing::readDump(dir / "pins.vcd");

  ASSERT_EQ(run(std::string(VCD2FST) + " " + (dir / "pins.vcd").string() + " " +
                    (dir / "pins.fst").string(),
                dir / "vcd2fst.log"),
            0)
      << testing::readText(dir / "vcd2fst.log");
  ASSERT_EQ(run(std::string(FST2VCD) + " " + (dir / "pins.fst").string() + " -o " +
                    (dir / "back.vcd").string(),
                dir / "fst2vcd.log"),
            0)
      << testing::readText(dir / "fst2vcd.log");
  const Dump back = testing::readDump(dir / "back.vcd");
  ASSERT_EQ(back.signals.size(), ours.signals.size());
  for (size_t i = 0; i < ours.signals.size(); ++i) {
    EXPECT_EQ(back.signals[i].name, ours.signals[i].name);
    EXPECT_EQ(back.signals[i].levels, ours.signals[i].levels) << ours.signals[i].name;
  }

  ASSERT_EQ(run(std::string(SIGROK_CLI) + " -I vcd -i " + (dir / "pins.vcd").string() +
                    " -P spi:clk=oled_sck_PA5:mosi=oled_mosi_PA7:cs=oled_cs_PA0"
                    " -A spi=mosi-data",
                dir / "sigrok.txt"),
            0)
      << testing::readText(dir / "sigrok.txt");
  std::istringstream lines(testing::readText(dir / "sigrok.txt"));
  std::vector<uint8_t> decoded;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("spi-1: ", 0) == 0) decoded.push_back(std::stoi(line.substr(7), nullptr, 16));
  }
  const auto bytes = testing::decodeSpi(ours.signal("oled_sck_PA5"), ours.signal("oled_mosi_PA7"));
  ASSERT_GT(bytes.size(), 2000u);
  ASSERT_EQ(decoded.size(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(decoded[i], bytes[i].value) << i;
}

// tipctl-emu writes the same kind of dump from the real image: the gate, the bus and the
// station's other lines, readable by sigrok's SPI decoder.
TEST(EmuDump, TheRealImageDumpsItsPins) {
  const std::string image = emu::defaultImagePath(1);
  if (!std::filesystem::exists(image)) {
    if (std::getenv("TIPCTL_REQUIRE_IMAGES")) FAIL() << "no image at " << image;
    GTEST_SKIP() << "no image at " << image << " (make firmware)";
  }
  const auto dir = work("emu");
  std::ofstream(dir / "heat.scn") << "at 1.5s turn +1\nat 2.5s end\n";
  ASSERT_EQ(run(std::string(TIPCTL_EMU) + " run " + (dir / "heat.scn").string() +
                    " --fresh --flash " + (dir / "flash.bin").string() + " --out " +
                    (dir / "out").string() + " --vcd " + (dir / "pins.vcd").string(),
                dir / "run.log"),
            0)
      << testing::readText(dir / "run.log");
  const Dump d = testing::readDump(dir / "pins.vcd");
  EXPECT_EQ(d.version, "tipctl-emu");
  // The emulated station's time is its chip's, which ends a run on a whole cycle.
  EXPECT_NEAR(static_cast<double>(d.endNs), 2500 * kMs, 1000);
  EXPECT_GT(d.signal("heater_PB8").changesTo('1').size(), 100u) << "heating after the wake";
  EXPECT_NEAR(static_cast<double>(d.signal("knob_b_PB0").changesTo('0').front()), 1500 * kMs, 1000);
  ASSERT_EQ(run(std::string(SIGROK_CLI) + " -I vcd -i " + (dir / "pins.vcd").string() +
                    " -P spi:clk=oled_sck_PA5:mosi=oled_mosi_PA7:cs=oled_cs_PA0"
                    " -A spi=mosi-data",
                dir / "sigrok.txt"),
            0);
  const std::string decoded = testing::readText(dir / "sigrok.txt");
  const auto bytes = testing::decodeSpi(d.signal("oled_sck_PA5"), d.signal("oled_mosi_PA7"));
  ASSERT_GT(bytes.size(), 2000u);
  size_t count = 0;
  for (size_t at = decoded.find("spi-1: "); at != std::string::npos;
       at = decoded.find("spi-1: ", at + 1))
    ++count;
  EXPECT_EQ(count, bytes.size());
}

}  // namespace
}  // namespace tipctl::vcd
