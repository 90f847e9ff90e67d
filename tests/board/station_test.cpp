// The firmware on the virtual station: it boots and measures, the same scenario and seed give
// the same trace, a halt keeps interrupts running, a power cut leaves the page as far as written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "station/station.h"

namespace tipctl::sim {
namespace {

constexpr double kHaltBudgetMs = 50;

TEST(Station, BootsMeasuresAndDrawsWithoutBoardErrors) {
  Station station;
  station.runForMs(2000);
  for (const BoardError& e : station.mcu().errors())
    ADD_FAILURE() << e.operation << ": " << e.message << " at " << e.timeNs << " ns";
  EXPECT_EQ(station.state(), FirmwareRunner::State::Running);
  // In standby the set point search makes a measurement about 10 ms of CPU time on the chip:
  // some 80 measurements a second once start-up is done.
  EXPECT_GT(station.runner().measurementPasses(), 100u);
  // One pass per 201 ms or more once start-up (with its two 100 ms display resets) is done.
  EXPECT_GE(station.runner().uiPasses(), 5u);
  EXPECT_LE(station.runner().uiPasses(), 2000u / 201u);
  EXPECT_GT(station.spi().bytes().size(), 9u * 1024);
}

TEST(Station, TheTickStartsWhereTheConfigurationSaysAndWraps) {
  StationConfig config;
  config.startTick = 0xFFFFFF00u;  // 256 ms before the wrap
  // A CPU stalled by the first save's flash operations loses ticks, as the chip does.
  config.flashStallsCpu = false;
  Station station(config);
  station.runForMs(1000);
  // The tick counts from the firmware's SysTick set-up, a fraction of a millisecond after
  // power-up, in whole milliseconds.
  const uint32_t elapsed = station.mcu().sysTick().tick() - 0xFFFFFF00u;
  EXPECT_LE(elapsed, station.nowMs());
  EXPECT_GE(elapsed + 2.0, station.nowMs());
  EXPECT_LT(station.mcu().sysTick().tick(), 1000u) << "wrapped";
  EXPECT_EQ(station.state(), FirmwareRunner::State::Running);
}

// Digest (FNV-1a) of everything the board saw during a short scripted session.
uint64_t sessionDigest(uint64_t seed, bool noise = true, bool everyAdcWord = false) {
  StationConfig config;
  config.world.seed = seed;
  config.everyAdcWord = everyAdcWord;
  if (!noise) config.world.tipNoiseCounts = config.world.otherNoiseCounts = 0;
  Station station(config);
  uint64_t digest = 1469598103934665603ull;
  auto mix = [&digest](const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      digest ^= static_cast<const uint8_t*>(data)[i];
      digest *= 1099511628211ull;
    }
  };
  auto mixValue = [&mix](const auto& value) { mix(&value, sizeof value); };
  station.tracePeriodic(1.0, [&](const TraceSample& s) {
    mixValue(s.timeNs);
    mixValue(s.sensorC);
    mixValue(s.ironAdc);
    mixValue(s.coldJunctionAdc);
    mixValue(s.heaterDuty);
    mixValue(s.buzzer);
  });
  station.runForMs(1200);
  station.turn(3);
  station.runForMs(500);
  station.press(300);
  station.runForMs(1500);
  for (const auto& b : station.spi().bytes()) mixValue(b.value);
  for (const auto& e : station.world().buzzerEvents()) mixValue(e.timeNs);
  mixValue(station.mcu().adc().wordsWritten());
  return digest;
}

// Runs sessionDigest in a child process: a fresh firmware state each time.
uint64_t digestInFreshProcess(uint64_t seed, bool noise = true, bool everyAdcWord = false) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    const uint64_t d = sessionDigest(seed, noise, everyAdcWord);
    const ssize_t written = write(fds[1], &d, sizeof d);
    _exit(written == sizeof d ? 0 : 1);
  }
  uint64_t d = 0;
  EXPECT_EQ(read(fds[0], &d, sizeof d), static_cast<ssize_t>(sizeof d));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fds[0]);
  close(fds[1]);
  return d;
}

TEST(Station, SameScenarioAndSeedGiveTheSameTrace) {
  const uint64_t first = digestInFreshProcess(7);
  EXPECT_EQ(digestInFreshProcess(7), first);
  EXPECT_NE(digestInFreshProcess(8), first) << "the digest must see the seeded noise";
}

// The board writes only the ADC words the firmware reads, when it reads them; a sample's noise
// belongs to the sample, so that is the same session as writing every word as the clock passes.
TEST(Station, SamplingOnlyTheWordsCodeReadsChangesNothingItSees) {
  for (const bool noise : {false, true}) {
    EXPECT_EQ(digestInFreshProcess(7, noise, false), digestInFreshProcess(7, noise, true))
        << (noise ? "with noise" : "without noise");
  }
}

TEST(Station, AHaltIsRecordedAndInterruptsKeepRunning) {
  Station station;
  station.mcu().injectFailure("HAL_ADC_Start", "ADC2");
  station.runForMs(kHaltBudgetMs);
  ASSERT_TRUE(station.halted());
  ASSERT_TRUE(station.halt().has_value());
  EXPECT_NE(station.halt()->file.find("main"), std::string::npos) << station.halt()->file;
  EXPECT_FALSE(station.halt()->inInterrupt);
  const uint32_t tick = station.mcu().sysTick().tick();
  station.runForMs(10);
  EXPECT_EQ(station.mcu().sysTick().tick(), tick + 10) << "SysTick keeps counting in the halt";
  EXPECT_FALSE(station.runner().startupDone());
}

TEST(Station, APowerCutDuringASaveLeavesThePageAsFarAsItGot) {
  Station station;  // erased page: start-up writes the factory settings
  station.flash().cutPowerAfter(50);
  station.runForMs(2000);
  EXPECT_EQ(station.state(), FirmwareRunner::State::PoweredOff);
  EXPECT_TRUE(station.flash().powerCut());
  EXPECT_EQ(station.flash().operationCount(), 50u);
  const uint64_t stoppedAt = station.nowNs();
  station.runForMs(100);
  EXPECT_EQ(station.nowNs(), stoppedAt) << "nothing runs without power";
  int programmed = 0;
  for (uint32_t address = world::FlashPage::kAreaAddress;
       address < world::FlashPage::kAreaAddress + world::FlashPage::kAreaSize; address += 2)
    programmed += (station.flash().byteAt(address) & station.flash().byteAt(address + 1)) != 0xFF;
  EXPECT_GT(programmed, 0);
  EXPECT_LT(programmed, 50) << "the save was cut short";
}

}  // namespace
}  // namespace tipctl::sim
