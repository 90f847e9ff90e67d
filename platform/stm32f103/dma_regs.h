// DMA1 controller and channel registers and bits (RM0008 section 13.4).
#pragma once

#include <cstddef>
#include <cstdint>

struct DMA_Channel_TypeDef {
  volatile uint32_t CCR;    // 0x00 configuration
  volatile uint32_t CNDTR;  // 0x04 number of transfers left
  volatile uint32_t CPAR;   // 0x08 peripheral address
  volatile uint32_t CMAR;   // 0x0C memory address
  volatile uint32_t RESERVED;
};
static_assert(sizeof(DMA_Channel_TypeDef) == 0x14);  // channel stride

namespace stm32f103 {

struct DMA_TypeDef {
  volatile uint32_t ISR;   // 0x00 interrupt status, 4 flags per channel
  volatile uint32_t IFCR;  // 0x04 interrupt flag clear (write 1)
};
static_assert(offsetof(DMA_TypeDef, IFCR) == 0x04);

// DMA_CCRx
constexpr uint32_t DMA_CCR_EN = 1u << 0;    // [0] channel enable
constexpr uint32_t DMA_CCR_TCIE = 1u << 1;  // [1] transfer complete interrupt
constexpr uint32_t DMA_CCR_HTIE = 1u << 2;  // [2] half transfer interrupt
constexpr uint32_t DMA_CCR_TEIE = 1u << 3;  // [3] transfer error interrupt
constexpr uint32_t DMA_CCR_DIR = 1u << 4;   // [4] 1 = read from memory
constexpr uint32_t DMA_CCR_CIRC = 1u << 5;  // [5] circular mode
constexpr uint32_t DMA_CCR_PINC = 1u << 6;  // [6] peripheral increment
constexpr uint32_t DMA_CCR_MINC = 1u << 7;  // [7] memory increment
constexpr uint32_t DMA_CCR_PSIZE_Pos = 8;   // [9:8] peripheral size: 0/1/2 = 8/16/32 bit
constexpr uint32_t DMA_CCR_PSIZE_Msk = 0x3u << DMA_CCR_PSIZE_Pos;
constexpr uint32_t DMA_CCR_MSIZE_Pos = 10;  // [11:10] memory size
constexpr uint32_t DMA_CCR_MSIZE_Msk = 0x3u << DMA_CCR_MSIZE_Pos;
constexpr uint32_t DMA_CCR_PL_Pos = 12;  // [13:12] priority: 0 low .. 3 very high
constexpr uint32_t DMA_CCR_PL_Msk = 0x3u << DMA_CCR_PL_Pos;
constexpr uint32_t DMA_SIZE_8BIT = 0x0u;
constexpr uint32_t DMA_SIZE_16BIT = 0x1u;
constexpr uint32_t DMA_SIZE_32BIT = 0x2u;
constexpr uint32_t DMA_CNDTR_MAX_TRANSFERS = 0xFFFFu;  // CNDTR[15:0]

// DMA_ISR / DMA_IFCR: flags of channel n (1-based) at bits 4(n-1) .. 4(n-1)+3
constexpr uint32_t DMA_FLAGS_PER_CHANNEL = 4;
constexpr uint32_t DMA_ISR_GIF = 1u << 0;   // any flag of the channel
constexpr uint32_t DMA_ISR_TCIF = 1u << 1;  // transfer complete
constexpr uint32_t DMA_ISR_HTIF = 1u << 2;  // half transfer
constexpr uint32_t DMA_ISR_TEIF = 1u << 3;  // transfer error
constexpr uint32_t DMA_ISR_ALL = DMA_ISR_GIF | DMA_ISR_TCIF | DMA_ISR_HTIF | DMA_ISR_TEIF;

}  // namespace stm32f103
