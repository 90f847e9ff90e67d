// DMA channel start, shared by the peripherals that stream through DMA (dma.cpp).
#pragma once

#include <cstdint>

#include "stm32f1xx_hal.h"

namespace stm32f103 {

// Points the (disabled) channel at a peripheral register and a memory buffer, clears its old
// flags, enables its half, complete and error interrupts and then the channel.
void dmaStart(DMA_HandleTypeDef* hdma, uint32_t peripheralAddress, uint32_t memoryAddress,
              uint32_t count);

}  // namespace stm32f103
