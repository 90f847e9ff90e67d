// Where the chip's memories and peripheral register blocks live, and how the backend reaches them.
//
// The base addresses are the chip's (RM0008 memory map, Cortex-M3 system control space). The
// pointers below are defined once per build: memory_map.cpp places them at these addresses for
// the chip, the host register test places them on a register file in RAM with the same offsets.
#pragma once

#include <cstdint>

#include "stm32f1xx_hal.h"

namespace stm32f103 {

// Memories
constexpr uint32_t FLASH_BASE = 0x08000000u;  // main flash, 64 KiB on the C8
constexpr uint32_t FLASH_SIZE = 64u * 1024u;
constexpr uint32_t SRAM_BASE = 0x20000000u;  // 20 KiB on the C8

// APB1
constexpr uint32_t PERIPH_BASE = 0x40000000u;
constexpr uint32_t TIM3_BASE = 0x40000400u;
constexpr uint32_t TIM4_BASE = 0x40000800u;
constexpr uint32_t IWDG_BASE = 0x40003000u;
constexpr uint32_t USART3_BASE = 0x40004800u;
// APB2
constexpr uint32_t AFIO_BASE = 0x40010000u;
constexpr uint32_t EXTI_BASE = 0x40010400u;
constexpr uint32_t GPIOA_BASE = 0x40010800u;
constexpr uint32_t GPIOB_BASE = 0x40010C00u;
constexpr uint32_t ADC1_BASE = 0x40012400u;
constexpr uint32_t ADC2_BASE = 0x40012800u;
constexpr uint32_t SPI1_BASE = 0x40013000u;
// AHB
constexpr uint32_t DMA1_BASE = 0x40020000u;
constexpr uint32_t DMA1_CHANNEL1_BASE = 0x40020008u;
constexpr uint32_t RCC_BASE = 0x40021000u;
constexpr uint32_t FLASH_R_BASE = 0x40022000u;  // flash interface registers
constexpr uint32_t PERIPH_END = 0x40023400u;    // one past the last block used here

// Cortex-M3 system control space
constexpr uint32_t SCS_BASE = 0xE000E000u;
constexpr uint32_t SYSTICK_BASE = 0xE000E010u;
constexpr uint32_t NVIC_BASE = 0xE000E100u;
constexpr uint32_t SCB_BASE = 0xE000ED00u;
constexpr uint32_t SCS_END = 0xE000EF00u;

struct RCC_TypeDef;
struct FLASH_TypeDef;
struct AFIO_TypeDef;
struct EXTI_TypeDef;
struct DMA_TypeDef;
struct SysTick_TypeDef;
struct NVIC_TypeDef;
struct SCB_TypeDef;

// Register blocks that the seam does not name (the seam's own instances, GPIOA and the others,
// are defined beside these).
extern RCC_TypeDef* const RCC;
extern FLASH_TypeDef* const FLASH;
extern AFIO_TypeDef* const AFIO;
extern EXTI_TypeDef* const EXTI;
extern DMA_TypeDef* const DMA1;
extern SysTick_TypeDef* const SysTick;
extern NVIC_TypeDef* const NVIC;
extern SCB_TypeDef* const SCB;

// The half-word of main flash at a flash address, for programming it.
volatile uint16_t* flashHalfWord(uint32_t address);

// The 32-bit bus address of a register or buffer, as DMA address registers take it.
uint32_t busAddress(const volatile void* pointer);

}  // namespace stm32f103
