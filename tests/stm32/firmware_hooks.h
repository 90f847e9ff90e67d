// Stand-ins for the firmware's set-up hooks and interrupt callbacks that the backend calls; each
// call is recorded for the test to check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace firmware_hooks {

// One entry per call, in order: the hook's name and the instance or pin it got, for example
// "HAL_ADC_ConvHalfCpltCallback ADC1" or "HAL_GPIO_EXTI_Callback 0x0020".
const std::vector<std::string>& calls();

}  // namespace firmware_hooks
