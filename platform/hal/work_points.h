// Work points: the few places where the firmware begins a piece of costly work, and the places
// where it reads the samples the DMA keeps writing into its ring.
//
// On the chip they are empty inline functions: they add no byte to the image. On the PC the
// virtual board's backend defines them (platform/host/host_work_points.cpp): a piece of work
// moves the board's clock by what it costs the chip, so that interrupts fall inside the work as
// they do on the chip, and a read brings the ring's words of that input up to the present. The
// ring is written nowhere else on the PC, so code that reads it without saying so reads stale
// words: tools/check-ring-readers.py fails the build's tests when it finds such code.
#pragma once

#include <cstdint>

// What begins at a work point; the board's cost table holds the figure of each.
typedef enum : uint8_t {
  PLATFORM_WORK_MEASUREMENT_BRANCH,  // a measurement handled: modes, set point, PID, PWM
  PLATFORM_WORK_COLD_JUNCTION_READ,  // the thermistor averaged and converted
  PLATFORM_WORK_PIXEL,               // one pixel of the frame buffer written
  PLATFORM_WORK_CHARACTER,           // a character drawn, beyond its pixels
  PLATFORM_WORK_BITMAP_PIXEL,        // a bitmap's pixel decoded, beyond its writing
  PLATFORM_WORK_STARTUP,             // start-up's own set-up: clocks, run-time, settings, screens
  PLATFORM_WORK_KINDS
} platform_work_t;

#if TIPCTL_WORK_POINTS_ON_BOARD
// A piece of work begins here.
void platform_workBegins(platform_work_t work);
// The firmware reads the ring's samples of ADC channel `channel` (ADC_CHANNEL_x) next.
void platform_readsSamples(uint32_t channel);
#else
inline void platform_workBegins(platform_work_t) {}
inline void platform_readsSamples(uint32_t) {}
#endif
