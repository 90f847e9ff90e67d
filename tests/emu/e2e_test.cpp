// Whole runs of the real firmware image on the emulated chip, beside the same firmware on the
// virtual board: the same picture at boot, heating to 320 C, a saved setting surviving a power
// cycle with the same page bytes, the heater-off sampling windows and the PWM timing on PB8, and
// the two halts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "emu/emu_station.h"
#include "emu/firmware_exports.h"
#include "emulated_image.h"
#include "station/station.h"
#include "world/ssd1306_panel.h"

namespace {

namespace emu = tipctl::emu;

constexpr int kProfile = TIPCTL_TEST_PROFILE;
constexpr uint64_t kMs = 1'000'000;

emu::EmuStationConfig emuConfig() {
  emu::EmuStationConfig c;
  c.profile = kProfile;
  c.fresh = true;
  return c;
}

// The same firmware on the virtual board, with a panel on its display bus. Its CPU stalls during
// flash operations as the chip's does (the board's default), so both lose the same milliseconds
// of tick to a save.
tipctl::sim::StationConfig hostConfig() { return tipctl::sim::StationConfig::forProfile(kProfile); }

struct HostBench {
  tipctl::world::Ssd1306Panel panel;
  tipctl::sim::Station station{hostConfig()};
  HostBench() {
    station.attachDisplay(&panel);
    station.boot();
  }
  void runTo(uint64_t ns) {
    if (ns > station.nowNs()) station.runForNs(ns - station.nowNs());
  }
};

// The station finds what it reads through the table the image keeps; a value it does not export
// is refused with the names it does.
TEST_F(EmulatedImage, ExportsTheValuesTheStationReads) {
  const emu::ElfImage image = emu::ElfImage::load(emu::defaultImagePath(kProfile));
  const emu::FirmwareExports exports = emu::FirmwareExports::read(image);
  for (const char* name : {"iron_mode", "set_temperature", "tip_reading"}) {
    EXPECT_NO_THROW(exports.requireValue(name, "the image")) << name;
  }
  const auto pass = exports.find("main_loop_pass");
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->entryAddress, image.symbol("mainLoopPass()")->address);
  try {
    exports.requireValue("no_such_value", "the image");
    ADD_FAILURE() << "an unknown value was found";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("the image does not export the value 'no_such_value'"), std::string::npos);
    EXPECT_NE(text.find("iron_mode, main_loop_pass, set_temperature, tip_reading"),
              std::string::npos)
        << text;
  }
}

TEST_F(EmulatedImage, BootsToTheMainScreenShowingWhatTheHostBuildShows) {
  emu::EmuStation emu(emuConfig());
  emu.advanceTo(2000 * kMs);
  ASSERT_FALSE(emu.halted()) << emu::formatHalt(*emu.chip().halt(), &emu.image());
  HostBench host;
  host.runTo(2000 * kMs);
  EXPECT_GT(emu.panel().litCount(), 100) << "main screen drawn";
  EXPECT_EQ(emu.panel().toTextArt(), host.panel.picture().toTextArt());
}

TEST_F(EmulatedImage, HeatsTo320AndSettles) {
  emu::EmuStation emu(emuConfig());
  emu.advanceTo(2000 * kMs);
  emu.turn(+1);  // the first detent wakes the iron into set mode at 320 C
  emu.advanceTo(40'000 * kMs);
  int lo = 1000, hi = 0;
  for (uint64_t t = 40'000; t <= 45'000; t += 250) {
    emu.advanceTo(t * kMs);
    const auto s = emu.status();
    lo = std::min(lo, s.readingC);
    hi = std::max(hi, s.readingC);
    ASSERT_EQ(s.setC, 320);
  }
  EXPECT_GE(lo, 316);
  EXPECT_LE(hi, 324);
  ASSERT_FALSE(emu.halted());
}

TEST_F(EmulatedImage, SavedSetTemperatureSurvivesAPowerCycleWithTheHostsPageBytes) {
  auto actions = [](auto& turnAt, auto& runTo) {
    runTo(2000 * kMs);
    turnAt(+1);  // into set mode
    runTo(3000 * kMs);
    // A new set temperature, saved 5 s after the last change. Two detents step the same whether
    // or not a UI period boundary falls between them (three would count as fast turning only
    // when they share a period, which depends on the phase of each model's main loop).
    turnAt(+2);
    runTo(12'000 * kMs);
  };
  emu::EmuStation emu(emuConfig());
  auto emuTurn = [&](int d) { emu.turn(d); };
  auto emuRun = [&](uint64_t ns) { emu.advanceTo(static_cast<int64_t>(ns)); };
  actions(emuTurn, emuRun);
  const int saved = emu.status().setC;
  EXPECT_NE(saved, 320);
  const auto pageBeforeCycle = emu.flash().image();
  emu.powerCycle();
  emu.advanceTo(16'000 * kMs);
  emu.turn(+1);
  emu.advanceTo(16'500 * kMs);
  EXPECT_EQ(emu.status().setC, saved) << "set temperature restored from the page";
  EXPECT_EQ(emu.flash().image(), pageBeforeCycle);

  HostBench host;
  auto hostTurn = [&](int d) { host.station.turn(d); };
  auto hostRun = [&](uint64_t ns) { host.runTo(ns); };
  actions(hostTurn, hostRun);
  EXPECT_EQ(pageBeforeCycle, host.station.flash().image());
}

TEST_F(EmulatedImage, HeaterOffWindowsOfTheSamplingShowOnPb8) {
  emu::EmuStation emu(emuConfig());
  emu.advanceTo(2000 * kMs);
  emu.turn(+1);
  emu.advanceTo(4000 * kMs);  // heating at full power
  emu.logHeater = true;
  emu.advanceTo(5000 * kMs);
  // Off windows: from a change to a constant-low gate until the PWM runs again.
  std::vector<uint64_t> windows;
  for (size_t i = 0; i + 1 < emu.heaterLog.size(); ++i) {
    if (emu.heaterLog[i].second.constantLow() && !emu.heaterLog[i + 1].second.constantLow()) {
      windows.push_back(emu.heaterLog[i + 1].first - emu.heaterLog[i].first);
    }
  }
  ASSERT_GE(windows.size(), 20u) << "one window per measurement";
  for (uint64_t w : windows) {
    // One, two or three 630 us ring passes after the stop (945, 1575, 2205 us), plus latency.
    EXPECT_GE(w, 940'000u);
    EXPECT_LE(w, 2'400'000u);
  }
}

// TIM4 counts 48 MHz / 17 over 1501 counts: 1881 Hz on PB8. Heating a cold tip, the PID gives
// its full output, compare 1284, so every running stretch of the gate is high for 1284 counts.
TEST_F(EmulatedImage, FullOutputDrivesPb8At1881HzFor1284Of1501Counts) {
  constexpr double kCountNs = 17.0 / 48.0 * 1000.0;
  emu::EmuStation emu(emuConfig());
  emu.advanceTo(2000 * kMs);
  emu.turn(+1);
  emu.advanceTo(2500 * kMs);
  emu.logHeater = true;
  emu.advanceTo(3000 * kMs);
  int running = 0;
  for (const auto& [at, drive] : emu.heaterLog) {
    if (drive.constantLow() || drive.constantHigh()) continue;
    ++running;
    SCOPED_TRACE(at);
    ASSERT_NEAR(drive.periodNs, 1501 * kCountNs, 1.0);
    ASSERT_NEAR(1e9 / drive.periodNs, 1881.1, 0.1);
    ASSERT_NEAR(drive.highNs, 1284 * kCountNs, 1.0);
  }
  EXPECT_GE(running, 20) << "the gate runs between the measurements";
}

TEST_F(EmulatedImage, HeapExhaustionAtStartUpEndsInTheErrorLoop) {
  emu::EmuStation emu(emuConfig());
  emu.limitHeap(256);
  emu.powerCycle();
  emu.advanceTo(emu.now() + 1000 * kMs);
  ASSERT_TRUE(emu.halted());
  const emu::Halt& h = *emu.chip().halt();
  EXPECT_EQ(h.kind, emu::HaltKind::SelfLoop) << emu::formatHalt(h, &emu.image());
  const auto* where = emu.image().symbolAt(h.pc);
  ASSERT_NE(where, nullptr);
  EXPECT_TRUE(where->name.find("Error_Handler") != std::string::npos ||
              where->name.find("platform_halt") != std::string::npos)
      << where->name;
  EXPECT_NE(h.source.find(".cpp:"), std::string::npos) << "the recorded source line: " << h.source;
  EXPECT_NE(emu::formatHalt(h, &emu.image()).find(h.source), std::string::npos);
  // The station's look says so in the virtual board's words.
  EXPECT_THAT(emu.status().stopped, ::testing::MatchesRegex(R"(halted at [a-z_]+\.cpp:[0-9]+)"));
  EXPECT_FALSE(emu.panel().litCount() > 0 &&
               emu.status().mode != tipctl::scenario::IronMode::standby);
}

TEST_F(EmulatedImage, HardFaultEndsInItsLoop) {
  emu::EmuStation emu(emuConfig());
  emu.advanceTo(500 * kMs);
  // A SysTick vector into nothing: the next tick's handler fetch faults.
  emu.patchFlashWord(emu::Cpu::kFlashBase + 4 * emu::kSysTick, 0x60000001u);
  emu.powerCycle();
  emu.advanceTo(emu.now() + 500 * kMs);
  ASSERT_TRUE(emu.halted());
  const emu::Halt& h = *emu.chip().halt();
  EXPECT_EQ(h.kind, emu::HaltKind::FaultLoop) << emu::formatHalt(h, &emu.image());
  EXPECT_EQ(h.exception, emu::kHardFault);
  EXPECT_EQ(emu.image().symbolAt(h.pc)->name, "HardFault_Handler()");
  EXPECT_EQ(emu.status().stopped, "fault handler loop: " + h.text);
}

// The start tick is the firmware's own counter: set at main, before SysTick first runs, so a
// run from it keeps the same distance to a run from 0 at every power-up.
TEST_F(EmulatedImage, StartTickOffsetsTheFirmwaresTickFromPowerUpOn) {
  constexpr uint32_t kStart = 0xFFFFFF00u;  // wraps 256 ms after power-up
  auto tickOf = [](emu::EmuStation& emu) {
    const auto counter = emu.image().symbol("(anonymous namespace)::tickCount");
    uint32_t value = 0;
    emu.chip().machine().cpu().readMemory(counter->address, &value, sizeof value);
    return value;
  };
  auto ticksAt = [&](uint32_t start) {
    emu::EmuStationConfig c = emuConfig();
    c.startTick = start;
    emu::EmuStation emu(c);
    emu.advanceTo(700 * kMs);
    const uint32_t beforeCycle = tickOf(emu);
    emu.powerCycle();
    emu.advanceTo(emu.now() + 100 * kMs);
    return std::pair{beforeCycle, tickOf(emu)};
  };
  const auto [fromZero, fromZeroAgain] = ticksAt(0);
  const auto [fromStart, fromStartAgain] = ticksAt(kStart);
  EXPECT_GT(fromZero, 600u);
  EXPECT_EQ(fromStart, kStart + fromZero) << "wrapped, 0x100 short of the run from 0";
  EXPECT_EQ(fromStartAgain, kStart + fromZeroAgain) << "again after the power cycle";
}

}  // namespace
