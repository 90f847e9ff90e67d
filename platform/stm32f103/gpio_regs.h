// GPIO port, alternate-function (AFIO) and external interrupt (EXTI) registers (RM0008 sections
// 9.2, 9.4 and 10.3).
#pragma once

#include <cstddef>
#include <cstdint>

struct GPIO_TypeDef {
  volatile uint32_t CRL;   // 0x00 configuration of pins 0-7, 4 bits each
  volatile uint32_t CRH;   // 0x04 configuration of pins 8-15
  volatile uint32_t IDR;   // 0x08 input data
  volatile uint32_t ODR;   // 0x0C output data
  volatile uint32_t BSRR;  // 0x10 bit set [15:0] / reset [31:16]
  volatile uint32_t BRR;   // 0x14 bit reset [15:0]
  volatile uint32_t LCKR;  // 0x18 configuration lock
};
static_assert(offsetof(GPIO_TypeDef, BSRR) == 0x10);
static_assert(offsetof(GPIO_TypeDef, LCKR) == 0x18);

namespace stm32f103 {

// One pin's 4-bit field in CRL/CRH: MODE[1:0] then CNF[1:0].
constexpr uint32_t GPIO_CR_FIELD_WIDTH = 4;
constexpr uint32_t GPIO_CR_FIELD_Msk = 0xFu;
constexpr uint32_t GPIO_PINS_PER_CR = 8;
constexpr uint32_t GPIO_MODE_INPUT_CODE = 0x0u;  // MODE 00: input
constexpr uint32_t GPIO_CNF_Pos = 2;             // CNF sits above MODE
// CNF codes with MODE 00 (input)
constexpr uint32_t GPIO_CNF_IN_ANALOG = 0x0u;
constexpr uint32_t GPIO_CNF_IN_FLOATING = 0x1u;
constexpr uint32_t GPIO_CNF_IN_PULL = 0x2u;  // pull-up or -down, chosen by ODR
// CNF codes with MODE 01/10/11 (output at 10/2/50 MHz)
constexpr uint32_t GPIO_CNF_OUT_PP = 0x0u;
constexpr uint32_t GPIO_CNF_OUT_OD = 0x1u;
constexpr uint32_t GPIO_CNF_AF_PP = 0x2u;
constexpr uint32_t GPIO_CNF_AF_OD = 0x3u;
constexpr uint32_t GPIO_BSRR_BR_Pos = 16;      // BSRR[31:16] resets the pin
constexpr uint32_t GPIO_PORT_STRIDE = 0x400u;  // port B = port A + 0x400, and so on

struct AFIO_TypeDef {
  volatile uint32_t EVCR;       // 0x00 event control
  volatile uint32_t MAPR;       // 0x04 remap and debug I/O configuration
  volatile uint32_t EXTICR[4];  // 0x08..0x14 EXTI line source port, 4 lines per register
  volatile uint32_t RESERVED;
  volatile uint32_t MAPR2;  // 0x1C
};
static_assert(offsetof(AFIO_TypeDef, EXTICR) == 0x08);
static_assert(offsetof(AFIO_TypeDef, MAPR2) == 0x1C);

// AFIO_MAPR
constexpr uint32_t AFIO_MAPR_SWJ_CFG_Pos = 24;  // [26:24] debug port (write-only)
constexpr uint32_t AFIO_MAPR_SWJ_CFG_Msk = 0x7u << AFIO_MAPR_SWJ_CFG_Pos;
constexpr uint32_t AFIO_MAPR_SWJ_CFG_JTAGDISABLE = 0x2u << AFIO_MAPR_SWJ_CFG_Pos;  // SW-DP only
// AFIO_EXTICRx: one 4-bit port code (0 = A, 1 = B, ...) per line
constexpr uint32_t AFIO_EXTICR_FIELD_WIDTH = 4;
constexpr uint32_t AFIO_EXTICR_FIELD_Msk = 0xFu;
constexpr uint32_t AFIO_EXTICR_LINES_PER_REG = 4;

struct EXTI_TypeDef {
  volatile uint32_t IMR;    // 0x00 interrupt mask (1 = enabled)
  volatile uint32_t EMR;    // 0x04 event mask
  volatile uint32_t RTSR;   // 0x08 rising edge trigger
  volatile uint32_t FTSR;   // 0x0C falling edge trigger
  volatile uint32_t SWIER;  // 0x10 software interrupt
  volatile uint32_t PR;     // 0x14 pending (cleared by writing 1)
};
static_assert(offsetof(EXTI_TypeDef, PR) == 0x14);

}  // namespace stm32f103
