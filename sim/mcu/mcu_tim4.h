// TIM4, the heater timer: a general-purpose timer whose channel 3 drives the heater gate on PB8.
//
// Contract: the world gets the gate's waveform in closed form (origin, period, high time) at
// every change of what drives PB8: the pin's mode (push-pull output: its latch; alternate
// function: channel 3), the channel's start, stop, mode and polarity, and each compare value as
// it takes effect at an overflow. Unchanged waveforms, and one constant low for another, are not
// passed on.
#pragma once

#include "mcu/mcu_general_timer.h"
#include "mcu/mcu_gpio_exti.h"

namespace tipctl::sim {

class Tim4 final : public GeneralTimer, private PinDriver {
 public:
  Tim4(McuCore& core, const Rcc& rcc, GpioExti& gpio);

  // Heater gate waveform on PB8 as the chip drives it now.
  PwmDrive heaterDrive() const;
  bool heaterLevelAt(uint64_t t) const { return heaterDrive().levelAt(static_cast<double>(t)); }

 private:
  void outputChanged() override;
  bool levelAt(uint64_t t) const override { return heaterLevelAt(t); }
  void pinChanged() override { outputChanged(); }

  const GpioExti& gpio_;
  PwmDrive lastDrive_ = PwmDrive::off();
};

}  // namespace tipctl::sim
