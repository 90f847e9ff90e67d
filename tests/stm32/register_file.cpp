// The register file: the backend's register blocks and flash placed on RAM arrays at the same
// offsets as on the chip.
#include "register_file.h"

#include <cstdio>
#include <cstdlib>

#include "stm32f103/adc_regs.h"
#include "stm32f103/cortex_regs.h"
#include "stm32f103/dma_regs.h"
#include "stm32f103/flash_regs.h"
#include "stm32f103/gpio_regs.h"
#include "stm32f103/iwdg_regs.h"
#include "stm32f103/memory_map.h"
#include "stm32f103/rcc_regs.h"
#include "stm32f103/spi_regs.h"
#include "stm32f103/tim_regs.h"
#include "stm32f103/usart_regs.h"

using namespace stm32f103;

namespace {

// Backs the chip's peripheral, system-control and flash addresses with RAM arrays and points the
// register blocks into them. A lookup by chip address goes through cell(), which finds the range
// and adds the offset; at(), word() and flashHalfWord() give typed access to the result, and
// busAddress() translates the other way. The arrays are shared by the whole process, so a write
// through a register block is visible through word() as well. Definition order matters, because
// the block pointers are computed from the range table during static initialisation.
constexpr uint32_t kErasedHalfword = 0xFFFFu;

// The end is exclusive, and memory is the RAM byte that stands for base.
struct Range {
  uint32_t base;
  uint32_t end;
  volatile uint8_t* memory;
};

// Static storage starts at zero, so registers read 0 until something writes them, whatever their
// reset value on the chip.
alignas(8) volatile uint32_t peripheralSpace[(PERIPH_END - PERIPH_BASE) / 4];
alignas(8) volatile uint32_t systemControlSpace[(SCS_END - SCS_BASE) / 4];
alignas(8) volatile uint16_t flashMemory[FLASH_SIZE / 2];

// Flash starts erased, as on a new chip.
const bool flashErased = [] {
  // Runs during static initialisation. Left at zero, the cells would look programmed instead of
  // erased.
  for (auto& cell : flashMemory) cell = kErasedHalfword;
  return true;
}();

const Range ranges[] = {
    {PERIPH_BASE, PERIPH_END, reinterpret_cast<volatile uint8_t*>(peripheralSpace)},
    {SCS_BASE, SCS_END, reinterpret_cast<volatile uint8_t*>(systemControlSpace)},
    {FLASH_BASE, FLASH_BASE + FLASH_SIZE, reinterpret_cast<volatile uint8_t*>(flashMemory)},
};

// For example, 0x40010800 lies 0x10800 bytes into the peripheral range and gives that byte of
// peripheralSpace. An unmapped address stops the program with a message, so callers never get a
// null pointer.
volatile uint8_t* cell(uint32_t address) {
  for (const Range& range : ranges) {
    if (address >= range.base && address < range.end) return range.memory + (address - range.base);
  }
  std::fprintf(stderr, "register file: address 0x%08x is not mapped\n", address);
  std::abort();
}

// The cast drops volatile from the pointer, so volatile access depends on how the block type
// declares its members.
template <typename Block>
Block* at(uint32_t address) {
  return reinterpret_cast<Block*>(const_cast<uint8_t*>(cell(address)));
}

}  // namespace

// These definitions must stay below the range table, which at() reads while they are initialised.
GPIO_TypeDef* const GPIOA = at<GPIO_TypeDef>(GPIOA_BASE);
GPIO_TypeDef* const GPIOB = at<GPIO_TypeDef>(GPIOB_BASE);
ADC_TypeDef* const ADC1 = at<ADC_TypeDef>(ADC1_BASE);
ADC_TypeDef* const ADC2 = at<ADC_TypeDef>(ADC2_BASE);
DMA_Channel_TypeDef* const DMA1_Channel1 = at<DMA_Channel_TypeDef>(DMA1_CHANNEL1_BASE);
TIM_TypeDef* const TIM3 = at<TIM_TypeDef>(TIM3_BASE);
TIM_TypeDef* const TIM4 = at<TIM_TypeDef>(TIM4_BASE);
SPI_TypeDef* const SPI1 = at<SPI_TypeDef>(SPI1_BASE);
IWDG_TypeDef* const IWDG = at<IWDG_TypeDef>(IWDG_BASE);
USART_TypeDef* const USART3 = at<USART_TypeDef>(USART3_BASE);

namespace stm32f103 {

RCC_TypeDef* const RCC = at<RCC_TypeDef>(RCC_BASE);
FLASH_TypeDef* const FLASH = at<FLASH_TypeDef>(FLASH_R_BASE);
AFIO_TypeDef* const AFIO = at<AFIO_TypeDef>(AFIO_BASE);
EXTI_TypeDef* const EXTI = at<EXTI_TypeDef>(EXTI_BASE);
DMA_TypeDef* const DMA1 = at<DMA_TypeDef>(DMA1_BASE);
SysTick_TypeDef* const SysTick = at<SysTick_TypeDef>(SYSTICK_BASE);
NVIC_TypeDef* const NVIC = at<NVIC_TypeDef>(NVIC_BASE);
SCB_TypeDef* const SCB = at<SCB_TypeDef>(SCB_BASE);

volatile uint16_t* flashHalfWord(uint32_t address) {
  // The qualified name is needed: unqualified, this function would call itself.
  return &register_file::flashHalfWord(address);
}

// Addresses inside the register file translate back to chip addresses; other memory (a DMA
// buffer) keeps its own address, cut to 32 bits as the DMA registers hold it.
uint32_t busAddress(const volatile void* pointer) {
  const auto* p = static_cast<const volatile uint8_t*>(pointer);
  for (const Range& range : ranges) {
    // The reverse of cell(): a pointer 0x10800 bytes into peripheralSpace becomes 0x40010800.
    if (p >= range.memory && p < range.memory + (range.end - range.base)) {
      return range.base + static_cast<uint32_t>(p - range.memory);
    }
  }
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace stm32f103

const volatile uint8_t* platform_flashMemory(uint32_t Address) { return cell(Address); }

namespace register_file {

// The address must be a multiple of 4.
volatile uint32_t& word(uint32_t address) {
  return *reinterpret_cast<volatile uint32_t*>(cell(address));
}

volatile uint16_t& flashHalfWord(uint32_t address) {
  // Narrower than cell(): peripheral addresses and odd ones such as 0x0800FC01 abort too, since
  // this flash is programmed in half-words.
  if (address < FLASH_BASE || address >= FLASH_BASE + FLASH_SIZE || address % 2 != 0) {
    std::fprintf(stderr, "register file: 0x%08x is no flash half-word\n", address);
    std::abort();
  }
  (void)flashErased;
  return *reinterpret_cast<volatile uint16_t*>(cell(address));
}

}  // namespace register_file
