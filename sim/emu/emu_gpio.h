// GPIO ports A and B: CRL, CRH, IDR, ODR, BSRR, BRR (RM0008 section 9.2). Input levels come
// from the world; output levels, and alternate-function levels driven by peripherals, go out.
#pragma once

#include <cstdint>
#include <functional>

#include "emu/emu_rcc.h"
#include "peripheral.h"

namespace tipctl::emu {

class Gpio final : public Peripheral {
 public:
  static constexpr uint32_t kGpioABase = 0x40010800u;
  static constexpr uint32_t kGpioBBase = 0x40010C00u;

  enum class Mode : uint8_t {
    Analog,
    InputFloating,
    InputPull,  // pull-up or pull-down by ODR
    Output,     // general-purpose push-pull or open-drain
    Alternate,  // driven by a peripheral
  };

  Gpio(const char* name, uint32_t base, Gate gate, const Rcc& rcc, FaultSink& faults);

  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  Mode mode(int pin) const;
  // Level the world drives on a pin; reaching an input, a change is an edge for EXTI.
  void setInputLevel(int pin, bool level);
  // Level a peripheral drives on its alternate-function output.
  void setAlternateLevel(int pin, bool level);
  // Level on the pin as seen from outside.
  bool pinLevel(int pin) const;

  // A pin's level as driven by the chip changed (general-purpose or alternate output).
  std::function<void(int pin, bool level)> onOutputChange;
  // An input pin's level changed (rising when true).
  std::function<void(int pin, bool rising)> onInputEdge;

 private:
  void writeConfig(int firstPin, uint32_t value);
  void setOdr(uint16_t odr);
  void emitChanges(uint16_t before);
  uint16_t drivenLevels() const;
  uint16_t driverMask() const;

  Gate gate_;
  const Rcc& rcc_;
  uint32_t crl_ = 0x44444444u;  // every pin a floating input after reset
  uint32_t crh_ = 0x44444444u;
  uint16_t odr_ = 0;
  uint16_t inputs_ = 0;     // levels the world drives
  uint16_t alternate_ = 0;  // levels peripherals drive
};

}  // namespace tipctl::emu
