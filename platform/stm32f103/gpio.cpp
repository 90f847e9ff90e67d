// GPIO pins: mode, pull and speed per pin, levels, and the pin-change interrupts (EXTI lines
// routed through AFIO_EXTICR) with their dispatch.
#include "gpio_regs.h"
#include "memory_map.h"
#include "register_access.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

constexpr uint32_t PINS_PER_PORT = 16;

bool isInterruptMode(uint32_t mode) {
  return mode == GPIO_MODE_IT_RISING || mode == GPIO_MODE_IT_FALLING ||
         mode == GPIO_MODE_IT_RISING_FALLING;
}

// MODE bits of an output: the speed codes of the seam are the MODE codes (01 = 10 MHz,
// 10 = 2 MHz, 11 = 50 MHz); anything else is taken as 2 MHz, because MODE 00 would make the pin
// an input.
uint32_t outputModeBits(uint32_t speed) {
  const bool valid = speed == GPIO_SPEED_FREQ_LOW || speed == GPIO_SPEED_FREQ_MEDIUM ||
                     speed == GPIO_SPEED_FREQ_HIGH;
  return valid ? speed : GPIO_SPEED_FREQ_LOW;
}

// The 4-bit CRL/CRH field (CNF[1:0] MODE[1:0]) for a pin configuration.
uint32_t pinConfigBits(const GPIO_InitTypeDef& init) {
  auto config = [](uint32_t cnf, uint32_t mode) { return (cnf << GPIO_CNF_Pos) | mode; };
  switch (init.Mode) {
    case GPIO_MODE_OUTPUT_PP: return config(GPIO_CNF_OUT_PP, outputModeBits(init.Speed));
    case GPIO_MODE_OUTPUT_OD: return config(GPIO_CNF_OUT_OD, outputModeBits(init.Speed));
    case GPIO_MODE_AF_PP: return config(GPIO_CNF_AF_PP, outputModeBits(init.Speed));
    case GPIO_MODE_AF_OD: return config(GPIO_CNF_AF_OD, outputModeBits(init.Speed));
    case GPIO_MODE_ANALOG: return config(GPIO_CNF_IN_ANALOG, GPIO_MODE_INPUT_CODE);
    default: {
      const uint32_t cnf = init.Pull == GPIO_NOPULL ? GPIO_CNF_IN_FLOATING : GPIO_CNF_IN_PULL;
      return config(cnf, GPIO_MODE_INPUT_CODE);
    }
  }
}

bool isInput(uint32_t mode) {
  return mode == GPIO_MODE_INPUT || mode == GPIO_MODE_AF_INPUT || isInterruptMode(mode);
}

uint32_t portIndex(const GPIO_TypeDef* port) {
  const auto offset = reinterpret_cast<uintptr_t>(port) - reinterpret_cast<uintptr_t>(GPIOA);
  return static_cast<uint32_t>(offset / GPIO_PORT_STRIDE);
}

// Routes EXTI line `pin` to this port and arms it on the edges the mode asks for.
void configureExtiLine(const GPIO_TypeDef* port, uint32_t pin, uint32_t mode) {
  volatile uint32_t& exticr = AFIO->EXTICR[pin / AFIO_EXTICR_LINES_PER_REG];
  const uint32_t pos = (pin % AFIO_EXTICR_LINES_PER_REG) * AFIO_EXTICR_FIELD_WIDTH;
  writeField(exticr, AFIO_EXTICR_FIELD_Msk << pos, pos, portIndex(port));

  const uint32_t line = 1u << pin;
  const bool rising = mode == GPIO_MODE_IT_RISING || mode == GPIO_MODE_IT_RISING_FALLING;
  const bool falling = mode == GPIO_MODE_IT_FALLING || mode == GPIO_MODE_IT_RISING_FALLING;
  if (rising)
    setBits(EXTI->RTSR, line);
  else
    clearBits(EXTI->RTSR, line);
  if (falling)
    setBits(EXTI->FTSR, line);
  else
    clearBits(EXTI->FTSR, line);
  clearBits(EXTI->EMR, line);
  setBits(EXTI->IMR, line);
}

}  // namespace

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init) {
  if (GPIOx == nullptr || GPIO_Init == nullptr) return;
  const uint32_t configBits = pinConfigBits(*GPIO_Init);
  for (uint32_t pin = 0; pin < PINS_PER_PORT; ++pin) {
    const uint32_t mask = 1u << pin;
    if ((GPIO_Init->Pin & mask) == 0) continue;

    volatile uint32_t& cr = pin < GPIO_PINS_PER_CR ? GPIOx->CRL : GPIOx->CRH;
    const uint32_t pos = (pin % GPIO_PINS_PER_CR) * GPIO_CR_FIELD_WIDTH;
    writeField(cr, GPIO_CR_FIELD_Msk << pos, pos, configBits);

    // With CNF = pull, the output latch chooses up (1) or down (0).
    if (isInput(GPIO_Init->Mode) && GPIO_Init->Pull == GPIO_PULLUP) GPIOx->BSRR = mask;
    if (isInput(GPIO_Init->Mode) && GPIO_Init->Pull == GPIO_PULLDOWN) GPIOx->BRR = mask;

    if (isInterruptMode(GPIO_Init->Mode)) configureExtiLine(GPIOx, pin, GPIO_Init->Mode);
  }
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  return (GPIOx->IDR & GPIO_Pin) != 0 ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

// BSRR sets or resets the pins in one write, so no other pin of the port can be disturbed by an
// interrupt between a read and a write.
void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
  GPIOx->BSRR =
      PinState == GPIO_PIN_RESET ? static_cast<uint32_t>(GPIO_Pin) << GPIO_BSRR_BR_Pos : GPIO_Pin;
}

void HAL_GPIO_TogglePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  const uint32_t odr = GPIOx->ODR;
  const uint32_t resets = (odr & GPIO_Pin) << GPIO_BSRR_BR_Pos;
  const uint32_t sets = ~odr & GPIO_Pin;
  GPIOx->BSRR = resets | sets;
}

// The pending bit is cleared by writing 1 to it alone, so other pending lines stay pending.
void HAL_GPIO_EXTI_IRQHandler(uint16_t GPIO_Pin) {
  if ((EXTI->PR & GPIO_Pin) == 0) return;
  EXTI->PR = GPIO_Pin;
  HAL_GPIO_EXTI_Callback(GPIO_Pin);
}
