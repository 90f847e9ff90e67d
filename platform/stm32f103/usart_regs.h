// USART registers and bits (RM0008 section 27.6).
#pragma once

#include <cstddef>
#include <cstdint>

struct USART_TypeDef {
  volatile uint32_t SR;    // 0x00 status
  volatile uint32_t DR;    // 0x04 data
  volatile uint32_t BRR;   // 0x08 baud rate: USARTDIV in 1/16 (16x oversampling)
  volatile uint32_t CR1;   // 0x0C control 1
  volatile uint32_t CR2;   // 0x10 control 2
  volatile uint32_t CR3;   // 0x14 control 3
  volatile uint32_t GTPR;  // 0x18
};
static_assert(offsetof(USART_TypeDef, BRR) == 0x08);
static_assert(offsetof(USART_TypeDef, CR3) == 0x14);

namespace stm32f103 {

// USART_CR1
constexpr uint32_t USART_CR1_RE = 1u << 2;    // [2] receiver enable
constexpr uint32_t USART_CR1_TE = 1u << 3;    // [3] transmitter enable
constexpr uint32_t USART_CR1_PCE = 1u << 10;  // [10] parity control
constexpr uint32_t USART_CR1_M = 1u << 12;    // [12] 9 data bits
constexpr uint32_t USART_CR1_UE = 1u << 13;   // [13] USART enable
// USART_CR2
constexpr uint32_t USART_CR2_STOP_Msk = 0x3u << 12;  // [13:12] 00 = 1 stop bit
// USART_CR3
constexpr uint32_t USART_CR3_RTSE = 1u << 8;  // [8] RTS flow control
constexpr uint32_t USART_CR3_CTSE = 1u << 9;  // [9] CTS flow control

}  // namespace stm32f103
