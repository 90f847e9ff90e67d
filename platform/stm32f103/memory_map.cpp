// The register blocks and memories at their addresses on the chip.
#include "memory_map.h"

#include "adc_regs.h"
#include "cortex_regs.h"
#include "dma_regs.h"
#include "flash_regs.h"
#include "gpio_regs.h"
#include "iwdg_regs.h"
#include "rcc_regs.h"
#include "spi_regs.h"
#include "tim_regs.h"
#include "usart_regs.h"

using namespace stm32f103;

// Written as plain casts of constants, so that each pointer is a link-time constant in flash
// and valid before any start-up code has run.
#define AT(Block, address) reinterpret_cast<Block*>(static_cast<uintptr_t>(address))

GPIO_TypeDef* const GPIOA = AT(GPIO_TypeDef, GPIOA_BASE);
GPIO_TypeDef* const GPIOB = AT(GPIO_TypeDef, GPIOB_BASE);
ADC_TypeDef* const ADC1 = AT(ADC_TypeDef, ADC1_BASE);
ADC_TypeDef* const ADC2 = AT(ADC_TypeDef, ADC2_BASE);
DMA_Channel_TypeDef* const DMA1_Channel1 = AT(DMA_Channel_TypeDef, DMA1_CHANNEL1_BASE);
TIM_TypeDef* const TIM3 = AT(TIM_TypeDef, TIM3_BASE);
TIM_TypeDef* const TIM4 = AT(TIM_TypeDef, TIM4_BASE);
SPI_TypeDef* const SPI1 = AT(SPI_TypeDef, SPI1_BASE);
IWDG_TypeDef* const IWDG = AT(IWDG_TypeDef, IWDG_BASE);
USART_TypeDef* const USART3 = AT(USART_TypeDef, USART3_BASE);

namespace stm32f103 {

RCC_TypeDef* const RCC = AT(RCC_TypeDef, RCC_BASE);
FLASH_TypeDef* const FLASH = AT(FLASH_TypeDef, FLASH_R_BASE);
AFIO_TypeDef* const AFIO = AT(AFIO_TypeDef, AFIO_BASE);
EXTI_TypeDef* const EXTI = AT(EXTI_TypeDef, EXTI_BASE);
DMA_TypeDef* const DMA1 = AT(DMA_TypeDef, DMA1_BASE);
SysTick_TypeDef* const SysTick = AT(SysTick_TypeDef, SYSTICK_BASE);
NVIC_TypeDef* const NVIC = AT(NVIC_TypeDef, NVIC_BASE);
SCB_TypeDef* const SCB = AT(SCB_TypeDef, SCB_BASE);

volatile uint16_t* flashHalfWord(uint32_t address) { return AT(volatile uint16_t, address); }

uint32_t busAddress(const volatile void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace stm32f103

// Flash is memory-mapped: reading it is reading the address.
const volatile uint8_t* platform_flashMemory(uint32_t Address) {
  return AT(const volatile uint8_t, Address);
}

#undef AT
