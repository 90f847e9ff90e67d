// ADC1/ADC2 registers and bits (RM0008 section 11.12).
#pragma once

#include <cstddef>
#include <cstdint>

struct ADC_TypeDef {
  volatile uint32_t SR;     // 0x00 status
  volatile uint32_t CR1;    // 0x04 control 1
  volatile uint32_t CR2;    // 0x08 control 2
  volatile uint32_t SMPR1;  // 0x0C sample time, channels 10-17
  volatile uint32_t SMPR2;  // 0x10 sample time, channels 0-9
  volatile uint32_t JOFR[4];
  volatile uint32_t HTR;
  volatile uint32_t LTR;
  volatile uint32_t SQR1;  // 0x2C regular sequence: length, ranks 13-16
  volatile uint32_t SQR2;  // 0x30 ranks 7-12
  volatile uint32_t SQR3;  // 0x34 ranks 1-6
  volatile uint32_t JSQR;
  volatile uint32_t JDR[4];
  volatile uint32_t DR;  // 0x4C regular data; on ADC1 in dual mode ADC2's result in [31:16]
};
static_assert(offsetof(ADC_TypeDef, SMPR2) == 0x10);
static_assert(offsetof(ADC_TypeDef, SQR1) == 0x2C);
static_assert(offsetof(ADC_TypeDef, SQR3) == 0x34);
static_assert(offsetof(ADC_TypeDef, DR) == 0x4C);

namespace stm32f103 {

// ADC_CR1
constexpr uint32_t ADC_CR1_SCAN = 1u << 8;     // [8] scan the regular sequence
constexpr uint32_t ADC_CR1_DISCEN = 1u << 11;  // [11] discontinuous mode
constexpr uint32_t ADC_CR1_DISCNUM_Pos = 13;   // [15:13] discontinuous count - 1
constexpr uint32_t ADC_CR1_DISCNUM_Msk = 0x7u << ADC_CR1_DISCNUM_Pos;
constexpr uint32_t ADC_CR1_DUALMOD_Pos = 16;  // [19:16] dual mode (ADC1 only)
constexpr uint32_t ADC_CR1_DUALMOD_Msk = 0xFu << ADC_CR1_DUALMOD_Pos;

// ADC_CR2
constexpr uint32_t ADC_CR2_ADON = 1u << 0;    // [0] power on; writing 1 again starts
constexpr uint32_t ADC_CR2_CONT = 1u << 1;    // [1] continuous conversion
constexpr uint32_t ADC_CR2_CAL = 1u << 2;     // [2] calibrate, cleared when done
constexpr uint32_t ADC_CR2_RSTCAL = 1u << 3;  // [3] reset calibration, cleared when done
constexpr uint32_t ADC_CR2_DMA = 1u << 8;     // [8] DMA request per regular conversion
constexpr uint32_t ADC_CR2_ALIGN = 1u << 11;  // [11] left alignment
constexpr uint32_t ADC_CR2_EXTSEL_Pos = 17;   // [19:17] regular trigger source
constexpr uint32_t ADC_CR2_EXTSEL_Msk = 0x7u << ADC_CR2_EXTSEL_Pos;
constexpr uint32_t ADC_CR2_EXTSEL_SWSTART = 0x7u << ADC_CR2_EXTSEL_Pos;
constexpr uint32_t ADC_CR2_EXTTRIG = 1u << 20;  // [20] regular trigger enable
constexpr uint32_t ADC_CR2_SWSTART = 1u << 22;  // [22] start the regular group

// ADC_SMPRx: 3 bits per channel; SMPR2 holds channels 0-9, SMPR1 channels 10-17
constexpr uint32_t ADC_SMP_FIELD_WIDTH = 3;
constexpr uint32_t ADC_SMP_FIELD_Msk = 0x7u;
constexpr uint32_t ADC_SMPR2_CHANNELS = 10;
constexpr uint32_t ADC_CHANNEL_MAX = 17;

// ADC_SQRx: 5 bits per rank, 6 ranks per register from SQR3 upward; SQR1[23:20] = length - 1
constexpr uint32_t ADC_SQ_FIELD_WIDTH = 5;
constexpr uint32_t ADC_SQ_FIELD_Msk = 0x1Fu;
constexpr uint32_t ADC_SQ_RANKS_PER_REG = 6;
constexpr uint32_t ADC_RANK_MAX = 16;
constexpr uint32_t ADC_SQR1_L_Pos = 20;
constexpr uint32_t ADC_SQR1_L_Msk = 0xFu << ADC_SQR1_L_Pos;

}  // namespace stm32f103
