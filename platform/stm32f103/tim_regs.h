// General-purpose timer (TIM2-TIM5) registers and bits (RM0008 section 15.4).
#pragma once

#include <cstddef>
#include <cstdint>

struct TIM_TypeDef {
  volatile uint32_t CR1;     // 0x00 control 1
  volatile uint32_t CR2;     // 0x04 control 2
  volatile uint32_t SMCR;    // 0x08 slave mode control
  volatile uint32_t DIER;    // 0x0C DMA/interrupt enable
  volatile uint32_t SR;      // 0x10 status (flags cleared by writing 0)
  volatile uint32_t EGR;     // 0x14 event generation
  volatile uint32_t CCMR1;   // 0x18 capture/compare mode, channels 1 and 2
  volatile uint32_t CCMR2;   // 0x1C capture/compare mode, channels 3 and 4
  volatile uint32_t CCER;    // 0x20 capture/compare enable
  volatile uint32_t CNT;     // 0x24 counter
  volatile uint32_t PSC;     // 0x28 prescaler: counter clock = timer clock / (PSC + 1)
  volatile uint32_t ARR;     // 0x2C auto-reload: period = ARR + 1 counts
  volatile uint32_t RCR;     // 0x30 (advanced timers only)
  volatile uint32_t CCR[4];  // 0x34..0x40 capture/compare values of channels 1-4
  volatile uint32_t BDTR;    // 0x44 (advanced timers only)
  volatile uint32_t DCR;     // 0x48
  volatile uint32_t DMAR;    // 0x4C
};
static_assert(offsetof(TIM_TypeDef, SR) == 0x10);
static_assert(offsetof(TIM_TypeDef, CCMR2) == 0x1C);
static_assert(offsetof(TIM_TypeDef, PSC) == 0x28);
static_assert(offsetof(TIM_TypeDef, CCR) == 0x34);

namespace stm32f103 {

// TIMx_CR1
constexpr uint32_t TIM_CR1_CEN = 1u << 0;        // [0] counter enable
constexpr uint32_t TIM_CR1_DIR = 1u << 4;        // [4] count down
constexpr uint32_t TIM_CR1_CMS_Msk = 0x3u << 5;  // [6:5] centre-aligned modes
constexpr uint32_t TIM_CR1_ARPE = 1u << 7;       // [7] auto-reload preload
constexpr uint32_t TIM_CR1_CKD_Msk = 0x3u << 8;  // [9:8] dead-time/filter clock division
// TIMx_CR2
constexpr uint32_t TIM_CR2_MMS_Pos = 4;  // [6:4] master mode: what TRGO carries
constexpr uint32_t TIM_CR2_MMS_Msk = 0x7u << TIM_CR2_MMS_Pos;
// TIMx_SMCR
constexpr uint32_t TIM_SMCR_SMS_Msk = 0x7u << 0;    // [2:0] slave mode, 000 = internal clock
constexpr uint32_t TIM_SMCR_TS_Msk = 0x7u << 4;     // [6:4] trigger selection
constexpr uint32_t TIM_SMCR_MSM = 1u << 7;          // [7] master/slave synchronisation
constexpr uint32_t TIM_SMCR_ETF_Msk = 0xFu << 8;    // [11:8] external trigger filter
constexpr uint32_t TIM_SMCR_ETPS_Msk = 0x3u << 12;  // [13:12] external trigger prescaler
constexpr uint32_t TIM_SMCR_ECE = 1u << 14;         // [14] external clock mode 2
constexpr uint32_t TIM_SMCR_ETP = 1u << 15;         // [15] external trigger polarity
// TIMx_DIER
constexpr uint32_t TIM_DIER_UIE = 1u << 0;  // [0] update interrupt
// TIMx_SR
constexpr uint32_t TIM_SR_UIF = 1u << 0;  // [0] update interrupt flag
// TIMx_EGR
constexpr uint32_t TIM_EGR_UG = 1u << 0;  // [0] update: reloads PSC and ARR
// TIMx_CCMRx: one byte per channel, channel 1/3 in [7:0], 2/4 in [15:8] (output compare view)
constexpr uint32_t TIM_CCMR_CHANNELS_PER_REG = 2;
constexpr uint32_t TIM_CCMR_FIELD_WIDTH = 8;
constexpr uint32_t TIM_CCMR_FIELD_Msk = 0xFFu;
constexpr uint32_t TIM_CCMR_CCS_Msk = 0x3u << 0;  // [1:0] 00 = output
constexpr uint32_t TIM_CCMR_OCFE = 1u << 2;       // [2] output compare fast
constexpr uint32_t TIM_CCMR_OCPE = 1u << 3;       // [3] compare preload: CCR loads on update
constexpr uint32_t TIM_CCMR_OCM_Pos = 4;          // [6:4] output compare mode, 110 = PWM 1
constexpr uint32_t TIM_CCMR_OCM_Msk = 0x7u << TIM_CCMR_OCM_Pos;
// TIMx_CCER: 4 bits per channel from bit 0
constexpr uint32_t TIM_CCER_FIELD_WIDTH = 4;
constexpr uint32_t TIM_CCER_CCE = 1u << 0;  // output enable
constexpr uint32_t TIM_CCER_CCP = 1u << 1;  // output polarity: 1 = active low
constexpr uint32_t TIM_CHANNELS = 4;
constexpr uint32_t TIM_16BIT_MAX = 0xFFFFu;  // PSC, ARR and CCR are 16 bit wide

}  // namespace stm32f103
