// Life-cycle values of the handles' State field: a handle in reset state gets its low-level
// set-up hook (clock, pins, interrupts) called by its first init.
#pragma once

#include <cstdint>

namespace stm32f103 {

constexpr uint32_t HANDLE_STATE_RESET = 0;
constexpr uint32_t HANDLE_STATE_READY = 1;

// ADC_HandleTypeDef::ErrorCode bit: the DMA channel reported a transfer error.
constexpr uint32_t ADC_ERROR_DMA = 1u << 2;

}  // namespace stm32f103
