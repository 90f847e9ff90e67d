// Guided three-point calibration of the current tip: wait screen and input screen.
#pragma once

#include <cstdint>

#include "screen.h"

// Calibration step under way.
typedef enum : uint8_t { cal_200 = 0, cal_300 = 1, cal_400 = 2, cal_end = 3 } state_t;

// Sets up scr as the wait screen, registers the input screen and the reached-temperature
// listener, and takes the calibration PID record from tip 0.
void calibration_screen_setup(screen_t* scr);
