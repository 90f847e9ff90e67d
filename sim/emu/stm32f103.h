// The emulated STM32F103C8 of the station: the Cortex-M3 system with every register model the
// firmware uses, wired to the world (pins, analog inputs, heater gate), the display on SPI1 and
// the settings page.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "chip_rules.h"
#include "elf_image.h"
#include "emu/emu_adc.h"
#include "emu/emu_dma.h"
#include "emu/emu_exti.h"
#include "emu/emu_flash_interface.h"
#include "emu/emu_gpio.h"
#include "emu/emu_iwdg_usart.h"
#include "emu/emu_rcc.h"
#include "emu/emu_spi.h"
#include "emu/emu_timer.h"
#include "machine.h"
#include "mcu/spi_device.h"
#include "world/chip_side.h"
#include "world/flash_page.h"

namespace tipctl::emu {

struct ChipTiming {
  // Cycles per instruction in quarter cycles for 0, 1 and 2 flash wait states (prefetch on):
  // a wait state costs on taken branches and literal loads, not on straight-line fetches.
  std::array<uint32_t, 3> quarterCpi{4, 5, 6};
  // Let time jump over main-loop passes that did nothing (see Machine::followMainLoop).
  bool skipIdlePasses = true;
};

class Stm32f103 {
 public:
  // Powers up at `startNs` of the world's time.
  Stm32f103(tipctl::world::ChipSide& world, tipctl::world::FlashPage& settings,
            tipctl::sim::SpiDevice* display, const ChipTiming& timing = {}, uint64_t startNs = 0);

  // Loads the image and resets the core.
  void load(const ElfImage& image);
  // Runs until virtual time reaches `ns` or the firmware halts; true while it runs.
  bool runUntilNanos(uint64_t ns);
  uint64_t nanos() const { return const_cast<Machine&>(machine_).scheduler().nanos(); }
  const std::optional<Halt>& halt() const { return machine_.halt(); }

  Machine& machine() { return machine_; }
  Gpio& gpioA() { return gpioA_; }
  Gpio& gpioB() { return gpioB_; }
  Timer& tim3() { return tim3_; }
  Timer& tim4() { return tim4_; }
  Adc& adc1() { return adc1_; }
  Spi& spi1() { return spi1_; }
  Iwdg& iwdg() { return iwdg_; }
  Usart& usart3() { return usart3_; }
  FlashInterface& flash() { return flash_; }
  const ClockTree& clocks() { return machine_.clocks(); }

  // Sees every change of the heater gate's waveform, with its time.
  std::function<void(const tipctl::world::PwmDrive&, uint64_t ns)> heaterObserver;
  // The heater gate's waveform now, as the world sees it.
  const tipctl::world::PwmDrive& heaterDrive() const { return heater_; }

 private:
  void wire();
  bool spiReachesPins() const;
  void takeInputs();
  void scheduleInputs();
  void refreshHeater();
  tipctl::world::PwmDrive toDrive(const PwmWaveform& w) const;

  tipctl::world::ChipSide& world_;
  tipctl::sim::SpiDevice* display_;
  ChipTiming timing_;
  Machine machine_;
  Rcc rcc_;
  FlashInterface flash_;
  Afio afio_;
  Exti exti_;
  Gpio gpioA_;
  Gpio gpioB_;
  Dma1 dma1_;
  Adc adc1_;
  Adc adc2_;
  Timer tim3_;
  Timer tim4_;
  Spi spi1_;
  Iwdg iwdg_;
  Usart usart3_;
  ChipRules rules_;
  tipctl::world::PwmDrive heater_ = tipctl::world::PwmDrive::off();
  Scheduler::EventId inputEvent_ = 0;
  uint64_t inputEventNs_ = tipctl::world::kNever;
};

}  // namespace tipctl::emu
