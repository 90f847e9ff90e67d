// GPIO ports A and B, the EXTI lines behind them and the AFIO remap of the debug port.
//
// Contract: a pin reads what the world holds on it as an input, its own latch as an output, the
// driving peripheral's level in alternate-function mode (only the heater gate is wired to one)
// and low in analog mode. A world input edge sets the EXTI line's pending bit and pends its
// interrupt when the line is mapped to that port and enabled for the edge; the pending bit stays
// until extiClear(), so the interrupt is pending again after every handler that leaves it set.
// Output levels go to the world as they change (an alternate-function pin its level at set-up).
// Set-up with the port's (or for EXTI mapping, AFIO's) clock off is a board error.
#pragma once

#include <array>
#include <cstdint>

#include "mcu/mcu_core.h"
#include "mcu/mcu_rcc.h"

namespace tipctl::sim {

// A peripheral output on a pin in alternate-function mode.
class PinDriver {
 public:
  virtual ~PinDriver() = default;
  virtual bool levelAt(uint64_t t) const = 0;
  // The pin's mode or output latch changed (the driver may no longer reach the pin).
  virtual void pinChanged() = 0;
};

class GpioExti {
 public:
  GpioExti(McuCore& core, const Rcc& rcc);

  // The peripheral behind `pin` in alternate-function mode.
  void attachDriver(Pin pin, PinDriver& driver);

  void init(Port port, const GPIO_InitTypeDef& init);
  bool read(Port port, uint16_t pinMask) const;
  void write(Port port, uint16_t pinMask, bool level);
  void toggle(Port port, uint16_t pinMask);
  bool outputLatch(Pin pin) const { return (ports_[idx(pin.port)].odr >> pin.index) & 1u; }
  // Level on the pin as the chip sees it (input from the world, or its own output).
  bool pinLevel(Pin pin) const;
  bool isOutput(Pin pin) const;
  bool isAlternate(Pin pin) const;

  bool extiPending(uint16_t lineMask) const { return (extiPending_ & lineMask) != 0; }
  void extiClear(uint16_t lineMask);

  void remapSwjNoJtag();

 private:
  struct GpioPort {
    std::array<uint32_t, 16> modes{};  // GPIO_MODE_* as last set up (reset: input)
    uint16_t odr = 0;
    uint16_t idr = 0;  // levels the world holds on the pins
  };
  struct ExtiLine {
    bool enabled = false;
    Port port = Port::A;
    bool rising = false;
    bool falling = false;
  };
  static constexpr size_t idx(Port p) { return static_cast<size_t>(p); }
  uint32_t mode(Pin pin) const { return ports_[idx(pin.port)].modes[pin.index]; }
  void applyInputChange(const world::InputChange& change);
  void raiseLine(uint8_t line);
  void pinChanged(Pin pin);

  McuCore& core_;
  const Rcc& rcc_;
  std::array<GpioPort, 2> ports_{};
  std::array<ExtiLine, 16> exti_{};
  uint16_t extiPending_ = 0;
  Pin driverPin_{};
  PinDriver* driver_ = nullptr;
};

}  // namespace tipctl::sim
