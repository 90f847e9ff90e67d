// DMA1 channels: configuration, start and the interrupt dispatch to the linked ADC's callbacks
// (RM0008 section 13).
#include "dma.h"

#include "dma_regs.h"
#include "handle_state.h"
#include "memory_map.h"
#include "register_access.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

constexpr uint32_t INVALID_SIZE = 0xFFFFFFFFu;

// PSIZE/MSIZE code for a transfer width in bytes.
uint32_t sizeCode(uint32_t bytes) {
  switch (bytes) {
    case 1: return DMA_SIZE_8BIT;
    case 2: return DMA_SIZE_16BIT;
    case 4: return DMA_SIZE_32BIT;
    default: return INVALID_SIZE;
  }
}

// Position of the channel's four flags in DMA_ISR/DMA_IFCR (channel 1 at bit 0).
uint32_t flagShift(const DMA_Channel_TypeDef* channel) {
  const auto offset =
      reinterpret_cast<uintptr_t>(channel) - reinterpret_cast<uintptr_t>(DMA1_Channel1);
  return static_cast<uint32_t>(offset / sizeof(DMA_Channel_TypeDef)) * DMA_FLAGS_PER_CHANNEL;
}

}  // namespace

// Writes the channel configuration with the channel disabled; the transfer starts later.
HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef* hdma) {
  if (hdma == nullptr || hdma->Instance == nullptr) return HAL_ERROR;
  const DMA_InitTypeDef& init = hdma->Init;
  const uint32_t psize = sizeCode(init.PeriphDataAlignment);
  const uint32_t msize = sizeCode(init.MemDataAlignment);
  if (psize == INVALID_SIZE || msize == INVALID_SIZE || init.Priority > DMA_PRIORITY_VERY_HIGH) {
    return HAL_ERROR;
  }
  uint32_t ccr = (psize << DMA_CCR_PSIZE_Pos) | (msize << DMA_CCR_MSIZE_Pos) |
                 (init.Priority << DMA_CCR_PL_Pos);
  if (init.Direction == DMA_MEMORY_TO_PERIPH) ccr |= DMA_CCR_DIR;
  if (init.PeriphInc == DMA_PINC_ENABLE) ccr |= DMA_CCR_PINC;
  if (init.MemInc == DMA_MINC_ENABLE) ccr |= DMA_CCR_MINC;
  if (init.Mode == DMA_CIRCULAR) ccr |= DMA_CCR_CIRC;
  hdma->Instance->CCR = ccr;
  return HAL_OK;
}

void stm32f103::dmaStart(DMA_HandleTypeDef* hdma, uint32_t peripheralAddress,
                         uint32_t memoryAddress, uint32_t count) {
  DMA_Channel_TypeDef* channel = hdma->Instance;
  clearBits(channel->CCR, DMA_CCR_EN);
  DMA1->IFCR = DMA_ISR_ALL << flagShift(channel);
  channel->CNDTR = count;
  channel->CPAR = peripheralAddress;
  channel->CMAR = memoryAddress;
  setBits(channel->CCR, DMA_CCR_HTIE | DMA_CCR_TCIE | DMA_CCR_TEIE);
  setBits(channel->CCR, DMA_CCR_EN);
}

// Half transfer first, then transfer complete: if both are pending (the handler came late) the
// older half of the buffer is reported first. Each flag is cleared alone before its callback.
// A transfer error has already disabled the channel in hardware; it is cleared and recorded on
// the linked ADC handle.
void HAL_DMA_IRQHandler(DMA_HandleTypeDef* hdma) {
  if (hdma == nullptr || hdma->Instance == nullptr) return;
  const uint32_t shift = flagShift(hdma->Instance);
  const uint32_t flags = DMA1->ISR >> shift;
  const uint32_t enabled = hdma->Instance->CCR;
  auto* adc = static_cast<ADC_HandleTypeDef*>(hdma->Parent);

  if ((flags & DMA_ISR_HTIF) != 0 && (enabled & DMA_CCR_HTIE) != 0) {
    DMA1->IFCR = DMA_ISR_HTIF << shift;
    if (adc != nullptr) HAL_ADC_ConvHalfCpltCallback(adc);
  }
  if ((flags & DMA_ISR_TCIF) != 0 && (enabled & DMA_CCR_TCIE) != 0) {
    DMA1->IFCR = DMA_ISR_TCIF << shift;
    if (adc != nullptr) HAL_ADC_ConvCpltCallback(adc);
  }
  if ((flags & DMA_ISR_TEIF) != 0 && (enabled & DMA_CCR_TEIE) != 0) {
    DMA1->IFCR = DMA_ISR_ALL << shift;
    if (adc != nullptr) adc->ErrorCode = adc->ErrorCode | ADC_ERROR_DMA;
  }
}
