// What the real STM32F103 does not allow, though its registers take it: a model that only did
// what it was told would let a broken backend pass. Each rule stops the run with a report.
//   - SYSCLK faster than the flash wait states allow (0 up to 24 MHz, 1 up to 48, 2 up to 72)
//   - APB1 above 36 MHz
//   - an ADC powered with its clock above 14 MHz
//   - SWJ_CFG = 100: serial-wire and JTAG debug ports off (no more flashing without reset)
//   - an ADC calibration started before the ADC has been on for two ADC clocks
//   - ADC1 starting dual-mode conversions while ADC2 has its external trigger off
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "emu/emu_adc.h"
#include "emu/emu_exti.h"
#include "emu/emu_flash_interface.h"
#include "machine.h"

namespace tipctl::emu {

class ChipRules {
 public:
  static constexpr uint32_t kMaxApb1Hz = 36'000'000;
  static constexpr uint32_t kMaxAdcHz = 14'000'000;
  static constexpr uint32_t kHzPerWaitState = 24'000'000;

  ChipRules(Machine& machine, const FlashInterface& flash, const Afio& afio, Adc& adc1, Adc& adc2);
  // After each register write of the core (the value written), and after each change of the
  // clock tree.
  void afterWrite(uint32_t address, uint32_t value);
  void afterClockChange();

 private:
  void checkFlashLatency();
  void checkAdcClock();
  void checkAdc(int index);
  void refuse(const std::string& text);

  Machine& machine_;
  const FlashInterface& flash_;
  const Afio& afio_;
  std::array<Adc*, 2> adcs_;
  std::array<bool, 2> on_{};
  std::array<Cycles, 2> onSince_{};
  std::array<bool, 2> calibrating_{};
};

}  // namespace tipctl::emu
