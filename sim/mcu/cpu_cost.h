// What the firmware's work costs on the chip, charged by the FirmwareRunner where the firmware
// does it: the clock moves when a piece of work begins (interrupts, the sampling sequence's next
// request and its release fall where they fall on the chip), not in one sum after the pass.
//
// The figures are cycles at the station's 48 MHz SYSCLK, fitted to the emulator's cycle counts of
// the real images (after `make firmware`) by
//   build/host/apps/cpu_cost_calibration/tipctl-cpu-cost-calibration-p1 (and -p2)
// which runs the splash, the change to the main screen, standby and holding 320 C on both
// stations: the emulator's mean cycles of the measurement branch and the user-interface pass
// against the work this board counts in the same windows. The idle pass is the emulator's mean
// (tipctl-emu-figures). Rerun after a change of the firmware's hot paths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "work_points.h"

namespace tipctl::sim {

// The pieces of work the firmware marks where they begin (its work points).
enum class Work : uint8_t {
  kMeasurementBranch = PLATFORM_WORK_MEASUREMENT_BRANCH,  // handleIron: modes, set point, PID
  kColdJunctionRead = PLATFORM_WORK_COLD_JUNCTION_READ,   // readColdJunctionSensorTemp_mC
  kPixel = PLATFORM_WORK_PIXEL,                           // pset
  kCharacter = PLATFORM_WORK_CHARACTER,                   // UG_PutChar, beyond its pixels
  kBitmapPixel = PLATFORM_WORK_BITMAP_PIXEL,              // UG_DrawPixel, beyond its writing
  kStartup = PLATFORM_WORK_STARTUP,                       // start-up's own work (see below)
};
inline constexpr size_t kWorkKinds = PLATFORM_WORK_KINDS;

inline constexpr uint64_t kChipHz = 48'000'000;
constexpr uint64_t cyclesToNs(uint64_t cycles) { return cycles * 1'000'000'000ull / kChipHz; }

// | work                                      | cycles | p1 fit | p2 fit |
// |-------------------------------------------|--------|--------|--------|
// | idle main-loop pass                       |     22 |        |        |
// | measurement branch, rest                  |   4453 |   4453 |   4586 |
// | cold-junction read                        |   5998 |   5998 |   5994 |
// | pixel written                             |     42 |   41.8 |   41.8 |
// | bitmap pixel decoded, beyond its writing  |     15 |   15.1 |   15.1 |
// | character drawn, beyond its pixels        |   2886 |   2886 |   2883 |
// | start-up, beyond the work counted         | 357700 |        |        |
// The table holds profile 1's fit; profile 2's differs only in the branch's rest (its standby
// search makes fewer reads, so the fit leans on fewer of them).
// The user-interface pass's SPI bytes take their own time on the bus model (64 cycles a byte).
// Start-up's rest (the clock and watchdog set-up, the C library's start, the settings' first
// write) is charged where start-up marks it, after the clocks (and so the tick's phase) and
// before the watchdog and the sampling; its figure puts the end of the first measurement about
// 0.1 ms before the chip's (the program's "check, start-up" line: -113 us on profile 1, -77 us on
// profile 2). A later start would miss the sampling's first request and land a whole request
// period late. Reset to the first line of start-up is the C runtime's start (4848 cycles, the
// emulator's count up to systemStartup).
struct CpuCost {
  uint64_t passNs = cyclesToNs(22);     // polling the state and the tick
  uint64_t resetNs = cyclesToNs(4848);  // reset to the first line of start-up: the C runtime
  std::array<uint64_t, kWorkKinds> workNs{cyclesToNs(4453), cyclesToNs(5998), cyclesToNs(42),
                                          cyclesToNs(2886), cyclesToNs(15),   cyclesToNs(357700)};
};

}  // namespace tipctl::sim
