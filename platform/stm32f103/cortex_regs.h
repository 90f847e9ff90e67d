// Cortex-M3 system registers used here: SysTick, NVIC and the system control block (ARMv7-M
// architecture reference manual, B3; PM0056 chapter 4).
#pragma once

#include <cstddef>
#include <cstdint>

namespace stm32f103 {

struct SysTick_TypeDef {
  volatile uint32_t CTRL;   // 0x00 control and status
  volatile uint32_t LOAD;   // 0x04 reload value (24 bit)
  volatile uint32_t VAL;    // 0x08 current value
  volatile uint32_t CALIB;  // 0x0C calibration
};
static_assert(offsetof(SysTick_TypeDef, VAL) == 0x08);

constexpr uint32_t SysTick_CTRL_ENABLE = 1u << 0;     // [0] counter enable
constexpr uint32_t SysTick_CTRL_TICKINT = 1u << 1;    // [1] exception on reaching zero
constexpr uint32_t SysTick_CTRL_CLKSOURCE = 1u << 2;  // [2] 1 = core clock, 0 = HCLK/8
constexpr uint32_t SysTick_LOAD_MAX = 0x00FFFFFFu;    // [23:0]

struct NVIC_TypeDef {
  volatile uint32_t ISER[8];  // 0x000 set-enable
  uint32_t RESERVED0[24];
  volatile uint32_t ICER[8];  // 0x080 clear-enable
  uint32_t RESERVED1[24];
  volatile uint32_t ISPR[8];  // 0x100 set-pending
  uint32_t RESERVED2[24];
  volatile uint32_t ICPR[8];  // 0x180 clear-pending
  uint32_t RESERVED3[24];
  volatile uint32_t IABR[8];  // 0x200 active
  uint32_t RESERVED4[56];
  volatile uint8_t IP[240];  // 0x300 priority, one byte per interrupt
};
static_assert(offsetof(NVIC_TypeDef, ICER) == 0x080);
static_assert(offsetof(NVIC_TypeDef, IP) == 0x300);

struct SCB_TypeDef {
  volatile uint32_t CPUID;   // 0x00
  volatile uint32_t ICSR;    // 0x04 interrupt control and state
  volatile uint32_t VTOR;    // 0x08 vector table offset
  volatile uint32_t AIRCR;   // 0x0C application interrupt and reset control
  volatile uint32_t SCR;     // 0x10
  volatile uint32_t CCR;     // 0x14
  volatile uint8_t SHP[12];  // 0x18..0x23 priorities of system handlers 4-15
  volatile uint32_t SHCSR;   // 0x24
};
static_assert(offsetof(SCB_TypeDef, AIRCR) == 0x0C);
static_assert(offsetof(SCB_TypeDef, SHP) == 0x18);
static_assert(offsetof(SCB_TypeDef, SHCSR) == 0x24);

constexpr uint32_t SCB_AIRCR_VECTKEY = 0x05FAu << 16;  // [31:16] write key
constexpr uint32_t SCB_AIRCR_VECTKEY_Msk = 0xFFFFu << 16;
constexpr uint32_t SCB_AIRCR_PRIGROUP_Pos = 8;  // [10:8] priority grouping
constexpr uint32_t SCB_AIRCR_PRIGROUP_Msk = 0x7u << SCB_AIRCR_PRIGROUP_Pos;

// The STM32F1 implements the upper 4 bits of each 8-bit priority field.
constexpr uint32_t NVIC_PRIO_BITS = 4;
constexpr uint32_t NVIC_PRIO_UNUSED_BITS = 8 - NVIC_PRIO_BITS;
constexpr int32_t SCB_SHP_FIRST_EXCEPTION = 4;   // SHP[0] is MemManage, exception 4
constexpr uint32_t EXCEPTION_NUMBER_Msk = 0xFu;  // system handler: IRQn & 0xF = exception number

}  // namespace stm32f103
