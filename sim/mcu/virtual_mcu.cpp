// Wiring of the virtual MCU's peripherals, the library's start-up, watchdog and serial port.
#include "mcu/virtual_mcu.h"

namespace tipctl::sim {

namespace {
constexpr uint32_t kTicksPerSecond = 1000;
}  // namespace

// Members are built in declaration order, and later ones take references to rcc_ and gpio_. Tim4's
// constructor already calls into gpio_, so gpio_ must stay declared before tim4_.
VirtualMcu::VirtualMcu(ChipSide& world)
    : McuCore(world),
      rcc_(*this),
      sysTick_(*this, rcc_),
      gpio_(*this, rcc_),
      tim3_(*this, rcc_, 3),
      tim4_(*this, rcc_, gpio_),
      adc_(*this, rcc_),
      spi_(*this, rcc_, gpio_),
      flash_(*this) {
  rcc_.onHclkChange([this] { sysTick_.hclkChanged(); });
}

GeneralTimer* VirtualMcu::timer(int number) {
  if (number == 3) return &tim3_;
  if (number == 4) return &tim4_;
  return nullptr;
}

HAL_StatusTypeDef VirtualMcu::halInit() {
  log("HAL_Init");
  // The reload counts HCLK cycles per millisecond: 8 MHz / 1000 is 8000 ticks. start() is used
  // rather than config(), which would log a HAL_SYSTICK_Config call the firmware did not make.
  sysTick_.start(rcc_.hclkHz() / kTicksPerSecond);
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::iwdgInit(const IWDG_InitTypeDef&) {
  log("HAL_IWDG_Init");
  if (shouldFail("HAL_IWDG_Init")) return HAL_ERROR;
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::uartInit(const UART_InitTypeDef&) {
  log("HAL_UART_Init", "USART3");
  if (shouldFail("HAL_UART_Init")) return HAL_ERROR;
  if (!rcc_.clockEnabled(RCC_PERIPH_USART3)) {
    error("HAL_UART_Init", "USART3 configured with its clock off");
    return HAL_ERROR;
  }
  return HAL_OK;
}

}  // namespace tipctl::sim
