// Recording stand-ins for the firmware functions the register backend calls, and the interrupt
// mask it takes around shared read-modify-writes.
#include "firmware_hooks.h"

#include <cstdio>

#include "stm32f103/interrupt_lock.h"
#include "stm32f1xx_hal.h"

namespace {

std::vector<std::string> log;

void record(const char* hook, const char* what) { log.push_back(std::string(hook) + " " + what); }

const char* nameOf(const ADC_HandleTypeDef* hadc) {
  if (hadc == nullptr) return "null";
  return hadc->Instance == ADC1 ? "ADC1" : hadc->Instance == ADC2 ? "ADC2" : "other";
}

const char* nameOf(const TIM_HandleTypeDef* htim) {
  return htim->Instance == TIM3 ? "TIM3" : htim->Instance == TIM4 ? "TIM4" : "other";
}

}  // namespace

const std::vector<std::string>& firmware_hooks::calls() { return log; }

void HAL_MspInit(void) { record("HAL_MspInit", ""); }
void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc) { record("HAL_ADC_MspInit", nameOf(hadc)); }
void HAL_SPI_MspInit(SPI_HandleTypeDef*) { record("HAL_SPI_MspInit", "SPI1"); }
void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim) { record("HAL_TIM_Base_MspInit", nameOf(htim)); }
void HAL_UART_MspInit(UART_HandleTypeDef*) { record("HAL_UART_MspInit", "USART3"); }

void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim) {
  record("HAL_TIM_PeriodElapsedCallback", nameOf(htim));
}
void HAL_ADC_ConvHalfCpltCallback(ADC_HandleTypeDef* hadc) {
  record("HAL_ADC_ConvHalfCpltCallback", nameOf(hadc));
}
void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef* hadc) {
  record("HAL_ADC_ConvCpltCallback", nameOf(hadc));
}
void HAL_GPIO_EXTI_Callback(uint16_t GPIO_Pin) {
  char pin[8];
  std::snprintf(pin, sizeof pin, "0x%04x", GPIO_Pin);
  record("HAL_GPIO_EXTI_Callback", pin);
}

// The processor's interrupt mask: there are no interrupts on the PC, so the lock only nests.
namespace {
uint32_t lockDepth = 0;
}

uint32_t stm32f103::lockInterrupts() { return lockDepth++; }
void stm32f103::restoreInterrupts(uint32_t previous) { lockDepth = previous; }
