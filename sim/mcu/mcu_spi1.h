// SPI1, the display bus: an 8-bit master whose bytes go to the device on the bus with the levels
// of the display's DC (PA8) and CS (PA0) lines.
//
// Contract: a transmission takes 8 bit times per byte at PCLK2 / prescaler and moves the clock
// to its end, stopping between bytes where an event falls so that interrupts run meanwhile; a
// byte reaches the device at the end of its bit times. DC and CS are read once per transmission
// (the firmware does not change them during one). A transfer longer than its timeout stops with
// HAL_TIMEOUT at the timeout's byte.
#pragma once

#include <cstdint>

#include "mcu/mcu_core.h"
#include "mcu/mcu_gpio_exti.h"
#include "mcu/mcu_rcc.h"
#include "mcu/spi_device.h"

namespace tipctl::sim {

class Spi1 {
 public:
  Spi1(McuCore& core, const Rcc& rcc, const GpioExti& gpio) : core_(core), rcc_(rcc), gpio_(gpio) {}

  HAL_StatusTypeDef init(const SPI_InitTypeDef& init);
  HAL_StatusTypeDef transmit(const uint8_t* data, uint16_t size, uint32_t timeoutMs);
  // The device on the bus (nullptr: the built-in recorder).
  void attach(SpiDevice* device) { device_ = device; }
  SpiRecorder& recorder() { return recorder_; }

 private:
  McuCore& core_;
  const Rcc& rcc_;
  const GpioExti& gpio_;
  bool initialised_ = false;
  SPI_InitTypeDef init_{};
  SpiDevice* device_ = nullptr;
  SpiRecorder recorder_;
};

}  // namespace tipctl::sim
