// Stand-ins for the firmware functions the host backend calls back into (init hooks, callbacks,
// vectors), for board tests that link the backend without the firmware. They record what reached
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "stm32f1xx_hal.h"

namespace tipctl::sim::testing::fake {

extern std::vector<uint16_t> extiPins;
extern std::vector<const char*> adcCallbacks;  // "half" or "complete", in order
extern std::function<void(uint16_t)> onExti;
void reset();

}  // namespace tipctl::sim::testing::fake
