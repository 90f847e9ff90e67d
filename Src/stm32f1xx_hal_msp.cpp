// Low-level set-up hooks: clocks, pins, DMA and interrupt lines of each peripheral, called from
// inside the matching init operation. Each hook ignores instances it does not own.
#include <initializer_list>

#include "main.h"
#include "pin_setup.h"

namespace {

void initAnalogPins(GPIO_TypeDef* port, uint32_t pins) {
  configurePins(port, pins, GPIO_MODE_ANALOG, GPIO_SPEED_FREQ_LOW);
}

// DMA1 channel 1 carries ADC1's data register (both ADCs' results) into the ring, forever.
void initAdcDma(ADC_HandleTypeDef* hadc) {
  hdma_adc1.Instance = DMA1_Channel1;
  hdma_adc1.Init.Direction = DMA_PERIPH_TO_MEMORY;
  hdma_adc1.Init.PeriphInc = DMA_PINC_DISABLE;
  hdma_adc1.Init.MemInc = DMA_MINC_ENABLE;
  hdma_adc1.Init.PeriphDataAlignment = DMA_PDATAALIGN_WORD;
  hdma_adc1.Init.MemDataAlignment = DMA_MDATAALIGN_WORD;
  hdma_adc1.Init.Mode = DMA_CIRCULAR;
  hdma_adc1.Init.Priority = DMA_PRIORITY_HIGH;
  if (HAL_DMA_Init(&hdma_adc1) != HAL_OK) {
    Error_Handler();
  }
  __HAL_LINKDMA(hadc, DMA_Handle, hdma_adc1);
}

}  // namespace

// All four priority bits go to pre-emption and every system handler gets priority 0; the debug
// port is serial-wire only, which releases the JTAG pins.
void HAL_MspInit(void) {
  __HAL_RCC_AFIO_CLK_ENABLE();
  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  for (IRQn_Type irq : {MemoryManagement_IRQn, BusFault_IRQn, UsageFault_IRQn, SVCall_IRQn,
                        DebugMonitor_IRQn, PendSV_IRQn, SysTick_IRQn}) {
    HAL_NVIC_SetPriority(irq, 0, 0);
  }
  __HAL_AFIO_REMAP_SWJ_NOJTAG();
}

void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc) {
  if (hadc->Instance == ADC1) {
    __HAL_RCC_ADC1_CLK_ENABLE();
    initAnalogPins(GPIOA, IRON_TEMP_Pin | VREF_Pin | NTC_Pin | V_INPUT_Pin);
    initAdcDma(hadc);
  } else if (hadc->Instance == ADC2) {
    __HAL_RCC_ADC2_CLK_ENABLE();
    initAnalogPins(GPIOA, VREF_Pin | NTC_Pin | V_INPUT_Pin);
  }
}

void HAL_SPI_MspInit(SPI_HandleTypeDef* hspi) {
  if (hspi->Instance != SPI1) return;
  __HAL_RCC_SPI1_CLK_ENABLE();
  configurePins(GPIOA, OLED_SCK_Pin | OLED_SDA_Pin, GPIO_MODE_AF_PP, GPIO_SPEED_FREQ_HIGH);
}

void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim_base) {
  if (htim_base->Instance == TIM3) {
    __HAL_RCC_TIM3_CLK_ENABLE();
    enableInterrupt(TIM3_IRQn);
  } else if (htim_base->Instance == TIM4) {
    __HAL_RCC_TIM4_CLK_ENABLE();
    enableInterrupt(TIM4_IRQn);
  }
}

void HAL_TIM_MspPostInit(TIM_HandleTypeDef* htim) {
  if (htim->Instance != TIM4) return;
  configurePins(GPIOB, PWM_CONTROL_Pin, GPIO_MODE_AF_PP, GPIO_SPEED_FREQ_LOW);
}

void HAL_UART_MspInit(UART_HandleTypeDef* huart) {
  if (huart->Instance != USART3) return;
  __HAL_RCC_USART3_CLK_ENABLE();
  configurePins(GPIOB, USART3_TX_Pin, GPIO_MODE_AF_PP, GPIO_SPEED_FREQ_HIGH);
  configurePins(GPIOB, USART3_RX_Pin, GPIO_MODE_INPUT, GPIO_SPEED_FREQ_LOW);
}
