// What the firmware's work costs on the chip, charged by the FirmwareRunner where the firmware
// does it: the clock moves when a piece of work begins (interrupts, the sampling sequence's next
// request and its release fall where they fall on the chip), not in one sum after the pass.
//
// The figures are cycles at the station's 48 MHz SYSCLK, fitted to the emulator's cycle counts of
// the real images (after `make firmware`) by
//   build/host/apps/cpu_cost_calibration/tipctl-cpu-cost-calibration-p1 (and -p2)
// which runs standby and holding 320 C on both stations: the emulator's mean cycles of the
// measurement branch and the user-interface pass against the work this board counts in the same
// passes. The table holds the mean of the two profiles' fits (p1 / p2 in the comments); the idle
// pass is the emulator's mean (tipctl-emu-figures). Rerun after a change of the firmware's hot
// paths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tipctl::sim {

// Pieces of work the firmware announces by entering the function that does it (see
// sim/station/firmware_work.cpp).
enum class Work : uint8_t {
  kMeasurementBranch,  // handleIron: mode steps, set point search, PID step, PWM compare
  kColdJunctionRead,   // readColdJunctionSensorTemp_mC: trimmed mean, divider, log, 1/T
  kUiPass,             // handle_buzzer: encoder, screen update and drawing (SPI time apart)
};
inline constexpr size_t kWorkKinds = 3;

inline constexpr uint64_t kChipHz = 48'000'000;
constexpr uint64_t cyclesToNs(uint64_t cycles) { return cycles * 1'000'000'000ull / kChipHz; }

// | work                         | cycles | p1 fit | p2 fit |
// |------------------------------|--------|--------|--------|
// | idle main-loop pass          |     22 |        |        |
// | measurement branch, rest     |   3228 |   3157 |   3298 |
// | cold-junction read           |   5992 |   5994 |   5990 |
// | user-interface pass, no SPI  | 384000 | 384002 | 383999 |
struct CpuCost {
  uint64_t passNs = cyclesToNs(22);  // polling the state and the tick
  std::array<uint64_t, kWorkKinds> workNs{cyclesToNs(3228), cyclesToNs(5992), cyclesToNs(384000)};
};

}  // namespace tipctl::sim
