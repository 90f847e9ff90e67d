// The virtual STM32F103 at the level of the platform seam's operations: the core (clock, events,
// interrupt dispatch, records) and one model per peripheral the station uses, wired as on the
// chip. The host backend forwards every seam operation to one instance; each peripheral's
// contract is at the top of its own file.
#pragma once

#include <cstdint>

#include "mcu/mcu_adc_dma.h"
#include "mcu/mcu_core.h"
#include "mcu/mcu_flash_interface.h"
#include "mcu/mcu_general_timer.h"
#include "mcu/mcu_gpio_exti.h"
#include "mcu/mcu_rcc.h"
#include "mcu/mcu_spi1.h"
#include "mcu/mcu_sys_tick.h"
#include "mcu/mcu_tim4.h"

namespace tipctl::sim {

class VirtualMcu : public McuCore {
 public:
  explicit VirtualMcu(ChipSide& world);

  Rcc& rcc() { return rcc_; }
  SysTick& sysTick() { return sysTick_; }
  GpioExti& gpio() { return gpio_; }
  GeneralTimer& tim3() { return tim3_; }
  Tim4& tim4() { return tim4_; }
  const Tim4& tim4() const { return tim4_; }
  // TIM3 or TIM4 by number, nullptr for a timer the board does not wire.
  GeneralTimer* timer(int number);
  AdcDma& adc() { return adc_; }
  const AdcDma& adc() const { return adc_; }
  Spi1& spi() { return spi_; }
  FlashInterface& flashInterface() { return flash_; }
  FlashPage& flash() { return flash_.page(); }

  // The library's own start-up: SysTick at 1 ms on the clock in force.
  HAL_StatusTypeDef halInit();
  // Watchdog and serial port are configured, not modelled further.
  HAL_StatusTypeDef iwdgInit(const IWDG_InitTypeDef& init);
  HAL_StatusTypeDef uartInit(const UART_InitTypeDef& init);

 private:
  Rcc rcc_;
  SysTick sysTick_;
  GpioExti gpio_;
  GeneralTimer tim3_;
  Tim4 tim4_;
  AdcDma adc_;
  Spi1 spi_;
  FlashInterface flash_;
};

}  // namespace tipctl::sim
