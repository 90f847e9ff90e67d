// General-purpose timers TIM3/TIM4: time base with update interrupt, and PWM output channels
// (RM0008 section 15).
#include "handle_state.h"
#include "interrupt_lock.h"
#include "memory_map.h"
#include "register_access.h"
#include "stm32f1xx_hal.h"
#include "tim_regs.h"

using namespace stm32f103;

namespace {

constexpr uint32_t INVALID_CHANNEL = 0xFFFFFFFFu;
constexpr uint32_t CHANNEL_CODE_STEP = TIM_CHANNEL_2 - TIM_CHANNEL_1;
constexpr uint32_t OCMODE_MAX = 0x7u;

// 0-based channel index of a TIM_CHANNEL_x code, INVALID_CHANNEL for anything else.
uint32_t channelIndex(uint32_t channel) {
  if (channel % CHANNEL_CODE_STEP != 0 || channel / CHANNEL_CODE_STEP >= TIM_CHANNELS) {
    return INVALID_CHANNEL;
  }
  return channel / CHANNEL_CODE_STEP;
}

uint32_t ccerBits(uint32_t index, uint32_t bits) { return bits << (index * TIM_CCER_FIELD_WIDTH); }

// Prescaler, period, counting direction (up only) and auto-reload preload; then an update event
// so that the prescaler takes effect at once. The update flag that event raises is cleared, so
// the first interrupt comes after one whole period.
HAL_StatusTypeDef setTimeBase(TIM_HandleTypeDef* htim) {
  if (htim == nullptr || htim->Instance == nullptr) return HAL_ERROR;
  const TIM_Base_InitTypeDef& init = htim->Init;
  if (init.Prescaler > TIM_16BIT_MAX || init.Period > TIM_16BIT_MAX ||
      init.CounterMode != TIM_COUNTERMODE_UP || init.ClockDivision != TIM_CLOCKDIVISION_DIV1) {
    return HAL_ERROR;
  }
  TIM_TypeDef* tim = htim->Instance;
  uint32_t cr1 = tim->CR1 & ~(TIM_CR1_DIR | TIM_CR1_CMS_Msk | TIM_CR1_CKD_Msk | TIM_CR1_ARPE);
  if (init.AutoReloadPreload == TIM_AUTORELOAD_PRELOAD_ENABLE) cr1 |= TIM_CR1_ARPE;
  tim->CR1 = cr1;
  tim->ARR = init.Period;
  tim->PSC = init.Prescaler;
  tim->EGR = TIM_EGR_UG;
  tim->SR = ~TIM_SR_UIF;
  return HAL_OK;
}

}  // namespace

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim) {
  if (htim == nullptr || htim->Instance == nullptr) return HAL_ERROR;
  if (htim->State == HANDLE_STATE_RESET) HAL_TIM_Base_MspInit(htim);
  const HAL_StatusTypeDef status = setTimeBase(htim);
  if (status == HAL_OK) htim->State = HANDLE_STATE_READY;
  return status;
}

// The PWM time base is the same as the plain one. The timer's clock normally came with
// HAL_TIM_Base_Init; a handle still in reset state gets the same set-up hook here.
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim) {
  if (htim == nullptr || htim->Instance == nullptr) return HAL_ERROR;
  if (htim->State == HANDLE_STATE_RESET) HAL_TIM_Base_MspInit(htim);
  const HAL_StatusTypeDef status = setTimeBase(htim);
  if (status == HAL_OK) htim->State = HANDLE_STATE_READY;
  return status;
}

// Only the internal clock (the APB1 timer clock, 48 MHz here) is supported: slave mode off and
// no external clock or trigger.
HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef* htim,
                                            TIM_ClockConfigTypeDef* sClockSourceConfig) {
  if (htim == nullptr || htim->Instance == nullptr || sClockSourceConfig == nullptr ||
      sClockSourceConfig->ClockSource != TIM_CLOCKSOURCE_INTERNAL) {
    return HAL_ERROR;
  }
  clearBits(htim->Instance->SMCR, TIM_SMCR_SMS_Msk | TIM_SMCR_TS_Msk | TIM_SMCR_ETF_Msk |
                                      TIM_SMCR_ETPS_Msk | TIM_SMCR_ECE | TIM_SMCR_ETP);
  return HAL_OK;
}

// What TRGO carries (MMS code) and whether master/slave synchronisation is on.
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        TIM_MasterConfigTypeDef* sMasterConfig) {
  if (htim == nullptr || htim->Instance == nullptr || sMasterConfig == nullptr ||
      sMasterConfig->MasterOutputTrigger > (TIM_CR2_MMS_Msk >> TIM_CR2_MMS_Pos)) {
    return HAL_ERROR;
  }
  TIM_TypeDef* tim = htim->Instance;
  writeField(tim->CR2, TIM_CR2_MMS_Msk, TIM_CR2_MMS_Pos, sMasterConfig->MasterOutputTrigger);
  if (sMasterConfig->MasterSlaveMode == TIM_MASTERSLAVEMODE_DISABLE) {
    clearBits(tim->SMCR, TIM_SMCR_MSM);
  } else {
    setBits(tim->SMCR, TIM_SMCR_MSM);
  }
  return HAL_OK;
}

// Output compare in the given mode with compare preload on, so that a new duty written in the
// middle of a period takes effect at the next update and never cuts a pulse short. The output
// stays disabled until HAL_TIM_PWM_Start.
HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, TIM_OC_InitTypeDef* sConfig,
                                            uint32_t Channel) {
  const uint32_t index = channelIndex(Channel);
  if (htim == nullptr || htim->Instance == nullptr || sConfig == nullptr ||
      index == INVALID_CHANNEL || sConfig->OCMode > OCMODE_MAX || sConfig->Pulse > TIM_16BIT_MAX) {
    return HAL_ERROR;
  }
  TIM_TypeDef* tim = htim->Instance;
  clearBits(tim->CCER, ccerBits(index, TIM_CCER_CCE));

  uint32_t mode = (sConfig->OCMode << TIM_CCMR_OCM_Pos) | TIM_CCMR_OCPE;
  if (sConfig->OCFastMode != TIM_OCFAST_DISABLE) mode |= TIM_CCMR_OCFE;
  volatile uint32_t& ccmr = index < TIM_CCMR_CHANNELS_PER_REG ? tim->CCMR1 : tim->CCMR2;
  const uint32_t pos = (index % TIM_CCMR_CHANNELS_PER_REG) * TIM_CCMR_FIELD_WIDTH;
  writeField(ccmr, TIM_CCMR_FIELD_Msk << pos, pos, mode);

  if (sConfig->OCPolarity == TIM_OCPOLARITY_LOW) {
    setBits(tim->CCER, ccerBits(index, TIM_CCER_CCP));
  } else {
    clearBits(tim->CCER, ccerBits(index, TIM_CCER_CCP));
  }
  tim->CCR[index] = sConfig->Pulse;
  return HAL_OK;
}

// Update interrupt on, counter on.
HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim) {
  if (htim == nullptr || htim->Instance == nullptr) return HAL_ERROR;
  setBits(htim->Instance->DIER, TIM_DIER_UIE);
  setBits(htim->Instance->CR1, TIM_CR1_CEN);
  return HAL_OK;
}

// Status flags are cleared by writing 0 to them; writing 1 to the others leaves them alone, so
// no flag raised meanwhile is lost.
void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim) {
  if (htim == nullptr || htim->Instance == nullptr) return;
  TIM_TypeDef* tim = htim->Instance;
  if ((tim->SR & TIM_SR_UIF) == 0 || (tim->DIER & TIM_DIER_UIE) == 0) return;
  tim->SR = ~TIM_SR_UIF;
  HAL_TIM_PeriodElapsedCallback(htim);
}

// Output on and counter running. The output follows at once; the counter keeps its phase.
// The heater channel is switched both by the main loop and by the sampling interrupts, so the
// read-modify-write of CCER and CR1 runs with interrupts masked: a stop from an interrupt can
// never be overwritten by a start that read CCER before it.
HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef* htim, uint32_t Channel) {
  const uint32_t index = channelIndex(Channel);
  if (htim == nullptr || htim->Instance == nullptr || index == INVALID_CHANNEL) return HAL_ERROR;
  const InterruptLock lock;
  setBits(htim->Instance->CCER, ccerBits(index, TIM_CCER_CCE));
  setBits(htim->Instance->CR1, TIM_CR1_CEN);
  return HAL_OK;
}

// Output off at once (the compare output is disabled, the heater pin no longer follows OC3); the
// counter keeps running so that a restart needs nothing else. Masked like the start.
HAL_StatusTypeDef HAL_TIM_PWM_Stop(TIM_HandleTypeDef* htim, uint32_t Channel) {
  const uint32_t index = channelIndex(Channel);
  if (htim == nullptr || htim->Instance == nullptr || index == INVALID_CHANNEL) return HAL_ERROR;
  const InterruptLock lock;
  clearBits(htim->Instance->CCER, ccerBits(index, TIM_CCER_CCE));
  return HAL_OK;
}

void HAL_TIM_SetCompare(TIM_HandleTypeDef* htim, uint32_t Channel, uint32_t Compare) {
  const uint32_t index = channelIndex(Channel);
  if (htim == nullptr || htim->Instance == nullptr || index == INVALID_CHANNEL) return;
  htim->Instance->CCR[index] = Compare;
}
