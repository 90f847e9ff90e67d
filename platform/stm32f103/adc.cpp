// ADC1/ADC2: regular group set-up, dual regular simultaneous mode, self-calibration and start,
// the master streaming both results through DMA (RM0008 section 11).
#include "adc_regs.h"
#include "bounded_wait.h"
#include "clocks.h"
#include "dma.h"
#include "dma_regs.h"
#include "handle_state.h"
#include "memory_map.h"
#include "register_access.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

// tSTAB, the power-up time of the converter (datasheet: 1 us at most).
constexpr uint32_t ADC_STABILIZATION_US = 1;
// Calibration needs the converter powered for two ADC clock cycles first.
constexpr uint32_t ADC_CYCLES_BEFORE_CALIBRATION = 2;
// Reset-calibration and calibration take under 100 ADC clock cycles each.
constexpr uint32_t ADC_CALIBRATION_TIMEOUT_MS = 10;
constexpr uint32_t ADC_DISCONTINUOUS_MAX = 8;
constexpr uint32_t ADC_DUALMOD_MAX = 9;
constexpr uint32_t MICROSECONDS_PER_SECOND = 1000000;

bool isEnabled(const ADC_TypeDef* adc) { return (adc->CR2 & ADC_CR2_ADON) != 0; }

// Wakes the converter from power-down and waits tSTAB. Writing ADON while it is already set would
// start a conversion, so an enabled converter is left alone.
void enable(ADC_TypeDef* adc) {
  if (isEnabled(adc)) return;
  setBits(adc->CR2, ADC_CR2_ADON);
  SpinBudget::microseconds(ADC_STABILIZATION_US).spend();
}

uint32_t dualMode() { return readField(ADC1->CR1, ADC_CR1_DUALMOD_Msk, ADC_CR1_DUALMOD_Pos); }

// Sets a self-clearing control bit and waits for the hardware to clear it.
bool runUntilCleared(ADC_TypeDef* adc, uint32_t bit) {
  setBits(adc->CR2, bit);
  return SpinBudget::milliseconds(ADC_CALIBRATION_TIMEOUT_MS).until([adc, bit] {
    return (adc->CR2 & bit) == 0;
  });
}

bool validInit(const ADC_InitTypeDef& init) {
  if (init.ExternalTrigConv != ADC_SOFTWARE_START) return false;  // no timer triggers here
  if (init.NbrOfConversion < 1 || init.NbrOfConversion > ADC_RANK_MAX) return false;
  return init.DiscontinuousConvMode != ENABLE ||
         (init.NbrOfDiscConversion >= 1 && init.NbrOfDiscConversion <= ADC_DISCONTINUOUS_MAX);
}

}  // namespace

// Regular group: alignment, scan, continuous or discontinuous, software trigger, length. The
// converter stays powered down until calibration or start.
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc) {
  if (hadc == nullptr || hadc->Instance == nullptr || !validInit(hadc->Init)) return HAL_ERROR;
  if (hadc->State == HANDLE_STATE_RESET) HAL_ADC_MspInit(hadc);
  ADC_TypeDef* adc = hadc->Instance;
  const ADC_InitTypeDef& init = hadc->Init;

  uint32_t cr2 = adc->CR2 & ~(ADC_CR2_ALIGN | ADC_CR2_CONT | ADC_CR2_EXTSEL_Msk);
  cr2 |= ADC_CR2_EXTSEL_SWSTART | ADC_CR2_EXTTRIG;
  if (init.DataAlign == ADC_DATAALIGN_LEFT) cr2 |= ADC_CR2_ALIGN;
  if (init.ContinuousConvMode == ENABLE) cr2 |= ADC_CR2_CONT;
  adc->CR2 = cr2;

  uint32_t cr1 = adc->CR1 & ~(ADC_CR1_SCAN | ADC_CR1_DISCEN | ADC_CR1_DISCNUM_Msk);
  if (init.ScanConvMode == ADC_SCAN_ENABLE) cr1 |= ADC_CR1_SCAN;
  if (init.DiscontinuousConvMode == ENABLE) {
    cr1 |= ADC_CR1_DISCEN | ((init.NbrOfDiscConversion - 1) << ADC_CR1_DISCNUM_Pos);
  }
  adc->CR1 = cr1;

  writeField(adc->SQR1, ADC_SQR1_L_Msk, ADC_SQR1_L_Pos, init.NbrOfConversion - 1);
  hadc->ErrorCode = 0;
  hadc->State = HANDLE_STATE_READY;
  return HAL_OK;
}

// Puts a channel at a rank of the regular sequence and sets that channel's sample time.
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, ADC_ChannelConfTypeDef* sConfig) {
  if (hadc == nullptr || hadc->Instance == nullptr || sConfig == nullptr) return HAL_ERROR;
  const uint32_t channel = sConfig->Channel;
  const uint32_t rank = sConfig->Rank;
  if (channel > ADC_CHANNEL_MAX || rank < 1 || rank > ADC_RANK_MAX ||
      sConfig->SamplingTime > ADC_SAMPLETIME_239CYCLES_5) {
    return HAL_ERROR;
  }
  ADC_TypeDef* adc = hadc->Instance;

  const uint32_t slot = rank - 1;
  volatile uint32_t& sqr = slot < ADC_SQ_RANKS_PER_REG       ? adc->SQR3
                           : slot < 2 * ADC_SQ_RANKS_PER_REG ? adc->SQR2
                                                             : adc->SQR1;
  const uint32_t sqPos = (slot % ADC_SQ_RANKS_PER_REG) * ADC_SQ_FIELD_WIDTH;
  writeField(sqr, ADC_SQ_FIELD_Msk << sqPos, sqPos, channel);

  volatile uint32_t& smpr = channel < ADC_SMPR2_CHANNELS ? adc->SMPR2 : adc->SMPR1;
  const uint32_t smpPos = (channel % ADC_SMPR2_CHANNELS) * ADC_SMP_FIELD_WIDTH;
  writeField(smpr, ADC_SMP_FIELD_Msk << smpPos, smpPos, sConfig->SamplingTime);
  return HAL_OK;
}

// The dual mode lives in ADC1 (the master) only.
HAL_StatusTypeDef HAL_ADCEx_MultiModeConfigChannel(ADC_HandleTypeDef* hadc,
                                                   ADC_MultiModeTypeDef* multimode) {
  if (hadc == nullptr || hadc->Instance != ADC1 || multimode == nullptr ||
      multimode->Mode > ADC_DUALMOD_MAX) {
    return HAL_ERROR;
  }
  writeField(ADC1->CR1, ADC_CR1_DUALMOD_Msk, ADC_CR1_DUALMOD_Pos, multimode->Mode);
  return HAL_OK;
}

// Powers the converter, lets it run two ADC clock cycles, then resets the calibration and
// calibrates. HAL_ERROR if either step does not finish in time.
HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(ADC_HandleTypeDef* hadc) {
  if (hadc == nullptr || hadc->Instance == nullptr) return HAL_ERROR;
  ADC_TypeDef* adc = hadc->Instance;
  enable(adc);
  const uint32_t adcHz = adcClockHz();
  if (adcHz != 0) {
    SpinBudget::microseconds(ADC_CYCLES_BEFORE_CALIBRATION * MICROSECONDS_PER_SECOND / adcHz + 1)
        .spend();
  }
  if (!runUntilCleared(adc, ADC_CR2_RSTCAL)) return HAL_ERROR;
  if (!runUntilCleared(adc, ADC_CR2_CAL)) return HAL_ERROR;
  return HAL_OK;
}

// Powers the converter and starts the regular group. In dual mode the slave (ADC2) is only
// powered: the master's start triggers both.
HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef* hadc) {
  if (hadc == nullptr || hadc->Instance == nullptr) return HAL_ERROR;
  ADC_TypeDef* adc = hadc->Instance;
  enable(adc);
  const bool slaveOfPair = adc == ADC2 && dualMode() != ADC_MODE_INDEPENDENT;
  if (!slaveOfPair) setBits(adc->CR2, ADC_CR2_SWSTART);
  return HAL_OK;
}

// Starts the pair: ADC1's data register (ADC1 result in [15:0], ADC2's in [31:16]) streams into
// pData through the linked DMA channel, Length words per pass. The slave must already be on.
HAL_StatusTypeDef HAL_ADCEx_MultiModeStart_DMA(ADC_HandleTypeDef* hadc, uint32_t* pData,
                                               uint32_t Length) {
  if (hadc == nullptr || hadc->Instance != ADC1 || hadc->DMA_Handle == nullptr ||
      pData == nullptr || Length == 0 || Length > DMA_CNDTR_MAX_TRANSFERS) {
    return HAL_ERROR;
  }
  if (!isEnabled(ADC2)) return HAL_ERROR;
  enable(ADC1);
  dmaStart(hadc->DMA_Handle, busAddress(&ADC1->DR), busAddress(pData), Length);
  setBits(ADC1->CR2, ADC_CR2_DMA);
  setBits(ADC1->CR2, ADC_CR2_SWSTART);
  return HAL_OK;
}
