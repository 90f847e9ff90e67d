// Reset and clock control (RCC) registers and bits, as RM0008 section 7.3 names them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stm32f103 {

struct RCC_TypeDef {
  volatile uint32_t CR;        // 0x00 clock control
  volatile uint32_t CFGR;      // 0x04 clock configuration
  volatile uint32_t CIR;       // 0x08 clock interrupt
  volatile uint32_t APB2RSTR;  // 0x0C
  volatile uint32_t APB1RSTR;  // 0x10
  volatile uint32_t AHBENR;    // 0x14 AHB peripheral clock enable
  volatile uint32_t APB2ENR;   // 0x18 APB2 peripheral clock enable
  volatile uint32_t APB1ENR;   // 0x1C APB1 peripheral clock enable
  volatile uint32_t BDCR;      // 0x20 backup domain control
  volatile uint32_t CSR;       // 0x24 control/status
};
static_assert(offsetof(RCC_TypeDef, CFGR) == 0x04);
static_assert(offsetof(RCC_TypeDef, AHBENR) == 0x14);
static_assert(offsetof(RCC_TypeDef, APB1ENR) == 0x1C);
static_assert(offsetof(RCC_TypeDef, CSR) == 0x24);

// RCC_CR
constexpr uint32_t RCC_CR_HSION = 1u << 0;   // [0] internal 8 MHz RC on
constexpr uint32_t RCC_CR_HSIRDY = 1u << 1;  // [1] HSI ready
constexpr uint32_t RCC_CR_HSITRIM_Pos = 3;   // [7:3] HSI trim, 16 = factory centre
constexpr uint32_t RCC_CR_HSITRIM_Msk = 0x1Fu << RCC_CR_HSITRIM_Pos;
constexpr uint32_t RCC_CR_HSEON = 1u << 16;   // [16] external oscillator on
constexpr uint32_t RCC_CR_PLLON = 1u << 24;   // [24] PLL on
constexpr uint32_t RCC_CR_PLLRDY = 1u << 25;  // [25] PLL locked

// RCC_CFGR
constexpr uint32_t RCC_CFGR_SW_Pos = 0;  // [1:0] system clock switch
constexpr uint32_t RCC_CFGR_SW_Msk = 0x3u << RCC_CFGR_SW_Pos;
constexpr uint32_t RCC_CFGR_SWS_Pos = 2;  // [3:2] system clock switch status
constexpr uint32_t RCC_CFGR_SWS_Msk = 0x3u << RCC_CFGR_SWS_Pos;
constexpr uint32_t RCC_CFGR_SW_HSI = 0u;   //   SW/SWS code: HSI
constexpr uint32_t RCC_CFGR_SW_HSE = 1u;   //   SW/SWS code: HSE
constexpr uint32_t RCC_CFGR_SW_PLL = 2u;   //   SW/SWS code: PLL
constexpr uint32_t RCC_CFGR_HPRE_Pos = 4;  // [7:4] AHB prescaler
constexpr uint32_t RCC_CFGR_HPRE_Msk = 0xFu << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_CFGR_PPRE1_Pos = 8;  // [10:8] APB1 prescaler
constexpr uint32_t RCC_CFGR_PPRE1_Msk = 0x7u << RCC_CFGR_PPRE1_Pos;
constexpr uint32_t RCC_CFGR_PPRE2_Pos = 11;  // [13:11] APB2 prescaler
constexpr uint32_t RCC_CFGR_PPRE2_Msk = 0x7u << RCC_CFGR_PPRE2_Pos;
constexpr uint32_t RCC_CFGR_ADCPRE_Pos = 14;  // [15:14] ADC prescaler: PCLK2/(2*(code+1))
constexpr uint32_t RCC_CFGR_ADCPRE_Msk = 0x3u << RCC_CFGR_ADCPRE_Pos;
constexpr uint32_t RCC_CFGR_PLLSRC = 1u << 16;    // [16] PLL source: 0 = HSI/2, 1 = HSE
constexpr uint32_t RCC_CFGR_PLLXTPRE = 1u << 17;  // [17] HSE divider for the PLL
constexpr uint32_t RCC_CFGR_PLLMUL_Pos = 18;      // [21:18] PLL multiplier: factor - 2
constexpr uint32_t RCC_CFGR_PLLMUL_Msk = 0xFu << RCC_CFGR_PLLMUL_Pos;

// AHB prescaler codes (HPRE): 0xxx = /1, then /2 ... /512 without /32
constexpr uint32_t RCC_HPRE_DIV1 = 0x0u;
constexpr uint32_t RCC_HPRE_DIV2 = 0x8u;
constexpr uint32_t RCC_HPRE_DIV4 = 0x9u;
constexpr uint32_t RCC_HPRE_DIV8 = 0xAu;
constexpr uint32_t RCC_HPRE_DIV16 = 0xBu;
constexpr uint32_t RCC_HPRE_DIV64 = 0xCu;
constexpr uint32_t RCC_HPRE_DIV128 = 0xDu;
constexpr uint32_t RCC_HPRE_DIV256 = 0xEu;
constexpr uint32_t RCC_HPRE_DIV512 = 0xFu;
// APB prescaler codes (PPRE1, PPRE2): 0xx = /1, then /2 ... /16
constexpr uint32_t RCC_PPRE_DIV1 = 0x0u;
constexpr uint32_t RCC_PPRE_DIV2 = 0x4u;
constexpr uint32_t RCC_PPRE_DIV4 = 0x5u;
constexpr uint32_t RCC_PPRE_DIV8 = 0x6u;
constexpr uint32_t RCC_PPRE_DIV16 = 0x7u;

// RCC_AHBENR
constexpr uint32_t RCC_AHBENR_DMA1EN = 1u << 0;  // [0]
// RCC_APB2ENR
constexpr uint32_t RCC_APB2ENR_AFIOEN = 1u << 0;   // [0]
constexpr uint32_t RCC_APB2ENR_IOPAEN = 1u << 2;   // [2]
constexpr uint32_t RCC_APB2ENR_IOPBEN = 1u << 3;   // [3]
constexpr uint32_t RCC_APB2ENR_ADC1EN = 1u << 9;   // [9]
constexpr uint32_t RCC_APB2ENR_ADC2EN = 1u << 10;  // [10]
constexpr uint32_t RCC_APB2ENR_SPI1EN = 1u << 12;  // [12]
// RCC_APB1ENR
constexpr uint32_t RCC_APB1ENR_TIM3EN = 1u << 1;     // [1]
constexpr uint32_t RCC_APB1ENR_TIM4EN = 1u << 2;     // [2]
constexpr uint32_t RCC_APB1ENR_USART3EN = 1u << 18;  // [18]

// RCC_CSR
constexpr uint32_t RCC_CSR_LSION = 1u << 0;   // [0] internal 40 kHz RC on
constexpr uint32_t RCC_CSR_LSIRDY = 1u << 1;  // [1] LSI ready

}  // namespace stm32f103
