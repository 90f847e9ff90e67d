// The firmware stopping for good on the board, kind by kind: the run ends cleanly (nothing
// returns into the firmware), says why, and goes on as the chip would: a halted chip keeps
// taking interrupts, a faulted one takes none, one without power has no clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "main.h"
#include "station/host_station.h"
#include "station/station.h"
#include "stm32f1xx_hal.h"

// While set, the direct heap requests of the code linked into this program fail: the firmware's
// (host code allocates through operator new, which this does not reach), as when the chip's heap
// runs out.
static bool heapExhausted = false;
extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  return heapExhausted ? nullptr : __real_malloc(size);
}
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_calloc(size_t count, size_t size) {
  return heapExhausted ? nullptr : __real_calloc(count, size);
}

namespace tipctl::sim {
namespace {

using State = FirmwareRunner::State;
using ::testing::MatchesRegex;

struct StopCase {
  const char* name;
  std::function<void(Station&)> provoke;  // on a station not yet booted
  State state;
  const char* report;  // regular expression
  uint64_t ticksIn10Ms;
  bool clockRuns;
};

void bootThen(Station& station, const std::function<void()>& firmwareCode) {
  station.boot();
  station.runner().call(firmwareCode);
}

const StopCase kStops[] = {
    {"ErrorHandlerAtStartUp", [](Station& s) { s.mcu().injectFailure("HAL_ADC_Start", "ADC2"); },
     State::Halted, R"(halted at main\.cpp:[0-9]+)", 10, true},
    {"HeapExhaustedAtStartUp", [](Station&) { heapExhausted = true; }, State::Halted,
     R"(halted at [a-z_]+\.cpp:[0-9]+)", 10, true},
    {"DelayThatNeverEnds",
     [](Station& s) {
       bootThen(s, [] {
         __disable_irq();
         HAL_Delay(5);
       });
     },
     State::Faulted, "fault in HAL_Delay: would never return.*", 0, true},
    {"ReadOutsideTheSettingsPages",
     [](Station& s) { bootThen(s, [] { platform_flashMemory(0x08000000u); }); }, State::Faulted,
     "fault in platform_flashMemory: read outside the settings and backup pages", 0, true},
    {"PowerCutDuringTheFirstSave", [](Station& s) { s.flash().cutPowerAfter(50); },
     State::PoweredOff, "power cut", 0, false},
};

class FirmwareStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(FirmwareStop, EndsTheRunWithItsReportAndTheChipGoesOnAsItWould) {
  const StopCase& c = GetParam();
  Station station;
  c.provoke(station);
  station.runForMs(2000);
  heapExhausted = false;
  ASSERT_EQ(station.state(), c.state) << station.stopReport();
  EXPECT_THAT(station.stopReport(), MatchesRegex(c.report));

  const uint64_t ticks = station.mcu().interruptsTaken(exception::kSysTick);
  const uint64_t now = station.nowNs();
  station.runForMs(10);
  EXPECT_EQ(station.mcu().interruptsTaken(exception::kSysTick) - ticks, c.ticksIn10Ms);
  EXPECT_EQ(station.nowNs() > now, c.clockRuns);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FirmwareStop, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// The station behind the scenario interface says why its firmware stopped, and the panel and the
// person's controls stay usable: a knob turned at a firmware that stopped before it set the knob
// up reads no port rather than crashing the station.
TEST(HostStationStop, SaysWhyAndStaysUsable) {
  HostStationConfig config;
  config.flashFile = ::testing::TempDir() + "stop_test_page_" + std::to_string(getpid()) + ".bin";
  config.fresh = true;
  config.failures = {{"HAL_ADC_Start", "ADC2"}};
  HostStation station(config);
  EXPECT_THAT(station.status().stopped, MatchesRegex(R"(halted at main\.cpp:[0-9]+)"));
  const image::MonoImage before = station.panel();
  station.turn(3);
  station.click();
  station.advanceTo(station.now() + 2 * scenario::kSecond);
  EXPECT_THAT(station.status().stopped, MatchesRegex(R"(halted at main\.cpp:[0-9]+)"));
  const image::MonoImage after = station.panel();
  for (int y = 0; y < after.height(); ++y) {
    for (int x = 0; x < after.width(); ++x) ASSERT_EQ(after.pixel(x, y), before.pixel(x, y));
  }
}

}  // namespace
}  // namespace tipctl::sim
