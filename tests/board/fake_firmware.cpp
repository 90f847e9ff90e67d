// Recording stand-ins for the firmware side of the seam.
#include "fake_firmware.h"

namespace tipctl::sim::testing::fake {

// Supplies the functions the host backend calls on the firmware side and records the calls that
// tests ask about. Pin callbacks go to extiPins and then to onExti, ADC callbacks to adcCallbacks.
// These are globals that outlive a test, so reset has to run before each use.
std::vector<uint16_t> extiPins;
std::vector<const char*> adcCallbacks;
std::function<void(uint16_t)> onExti;

void reset() {
  extiPins.clear();
  adcCallbacks.clear();
  // A hook left over could still point into the fixture of a finished test.
  onExti = {};
}

}  // namespace tipctl::sim::testing::fake

using namespace tipctl::sim::testing;

void HAL_MspInit(void) {}
void HAL_ADC_MspInit(ADC_HandleTypeDef*) {}
void HAL_SPI_MspInit(SPI_HandleTypeDef*) {}
void HAL_TIM_Base_MspInit(TIM_HandleTypeDef*) {}
void HAL_UART_MspInit(UART_HandleTypeDef*) {}
void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef*) {}
void HAL_ADC_ConvHalfCpltCallback(ADC_HandleTypeDef*) { fake::adcCallbacks.push_back("half"); }
void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef*) { fake::adcCallbacks.push_back("complete"); }
void HAL_GPIO_EXTI_Callback(uint16_t GPIO_Pin) {
  fake::extiPins.push_back(GPIO_Pin);
  // Calling an empty std::function throws, so the hook is optional.
  if (fake::onExti) fake::onExti(GPIO_Pin);
}
void SysTick_Handler(void) { HAL_IncTick(); }
void EXTI0_IRQHandler(void) {}
void EXTI1_IRQHandler(void) {}
void DMA1_Channel1_IRQHandler(void) {}
void EXTI9_5_IRQHandler(void) {}
void TIM3_IRQHandler(void) {}
void TIM4_IRQHandler(void) {}
