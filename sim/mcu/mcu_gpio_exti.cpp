// Pin modes, levels, EXTI edges and their pending bits.
#include "mcu/mcu_gpio_exti.h"

namespace tipctl::sim {

namespace {
const char* portName(Port port) { return port == Port::A ? "GPIOA" : "GPIOB"; }

bool isOutputMode(uint32_t mode) {
  return mode == GPIO_MODE_OUTPUT_PP || mode == GPIO_MODE_OUTPUT_OD;
}
bool isAlternateMode(uint32_t mode) { return mode == GPIO_MODE_AF_PP || mode == GPIO_MODE_AF_OD; }
// These pins are inputs as well: pinLevel() reads them from the world's levels.
bool isInterruptMode(uint32_t mode) {
  return mode == GPIO_MODE_IT_RISING || mode == GPIO_MODE_IT_FALLING ||
         mode == GPIO_MODE_IT_RISING_FALLING;
}

// Exception number of the interrupt that EXTI line `line` raises.
uint8_t extiException(uint8_t line) {
  switch (line) {
    case 0: return exception::kExti0;
    case 1: return exception::kExti1;
    case 2: return exception::kExti2;
    case 3: return exception::kExti3;
    case 4: return exception::kExti4;
    default: return line <= 9 ? exception::kExti9_5 : exception::kExti15_10;
  }
}

// The pending bits behind each EXTI vector that stays asserted while any of them is set.
constexpr uint16_t kLine0 = 0x0001u;
constexpr uint16_t kLine1 = 0x0002u;
// Bits 5 to 9: 0x20 + 0x40 + 0x80 + 0x100 + 0x200.
constexpr uint16_t kLines9To5 = 0x03E0u;
}  // namespace

// Takes over the levels the world already holds before listening for changes, so a pin that is
// high from the start reads high without having raised an edge.
GpioExti::GpioExti(McuCore& core, const Rcc& rcc) : core_(core), rcc_(rcc) {
  for (Port port : {Port::A, Port::B}) {
    for (uint8_t i = 0; i < 16; ++i) {
      if (core_.world().inputLevel(Pin{port, i}))
        ports_[idx(port)].idr |= static_cast<uint16_t>(1u << i);
    }
  }
  core_.onInputChange([this](const world::InputChange& change) { applyInputChange(change); });
  core_.onLevelCheck(exception::kExti0, [this] { return extiPending(kLine0); });
  core_.onLevelCheck(exception::kExti1, [this] { return extiPending(kLine1); });
  core_.onLevelCheck(exception::kExti9_5, [this] { return extiPending(kLines9To5); });
}

// There is room for one driver; a second call replaces the first. Only the pointer is kept, so the
// driver must outlive its use here.
void GpioExti::attachDriver(Pin pin, PinDriver& driver) {
  driverPin_ = pin;
  driver_ = &driver;
}

void GpioExti::init(Port port, const GPIO_InitTypeDef& init) {
  core_.log("HAL_GPIO_Init", portName(port));
  const RCC_Peripheral clock = port == Port::A ? RCC_PERIPH_GPIOA : RCC_PERIPH_GPIOB;
  if (!rcc_.clockEnabled(clock)) {
    core_.error("HAL_GPIO_Init", std::string(portName(port)) + " configured with its clock off");
    return;
  }
  GpioPort& p = ports_[idx(port)];
  for (uint8_t i = 0; i < 16; ++i) {
    if (!(init.Pin & (1u << i))) continue;
    // Stored first, because the pinLevel() call and the driver notice further down must see the
    // new mode.
    p.modes[i] = init.Mode;
    ExtiLine& line = exti_[i];
    if (isInterruptMode(init.Mode)) {
      if (!rcc_.clockEnabled(RCC_PERIPH_AFIO)) {
        // The line's port selection sits in AFIO: without its clock it stays at port A.
        core_.error("HAL_GPIO_Init", "EXTI line mapped with the AFIO clock off");
        line.port = Port::A;
      } else {
        line.port = port;
      }
      line.enabled = true;
      // Excluding only the opposite edge makes both flags true for GPIO_MODE_IT_RISING_FALLING.
      line.rising = init.Mode != GPIO_MODE_IT_FALLING;
      line.falling = init.Mode != GPIO_MODE_IT_RISING;
    } else if (line.enabled && line.port == port) {
      // Only the port that owns the line may release it: making PA5 an output leaves an interrupt
      // on PB5 working.
      line = ExtiLine{};
    }
    const Pin pin{port, i};
    // An output drives its latch from now on, an alternate-function pin its peripheral's level.
    if (isOutputMode(init.Mode) || isAlternateMode(init.Mode))
      core_.world().outputChanged(pin, pinLevel(pin), core_.now());
    pinChanged(pin);
  }
}

bool GpioExti::isOutput(Pin pin) const { return isOutputMode(mode(pin)); }
bool GpioExti::isAlternate(Pin pin) const { return isAlternateMode(mode(pin)); }

// The mode decides the source of the level. An alternate-function pin without an attached driver
// reads low, and every mode not singled out here reads as an input.
bool GpioExti::pinLevel(Pin pin) const {
  const uint32_t m = mode(pin);
  if (isOutputMode(m)) return outputLatch(pin);
  if (isAlternateMode(m))
    return driver_ && pin == driverPin_ ? driver_->levelAt(core_.now()) : false;
  if (m == GPIO_MODE_ANALOG) return false;
  return (ports_[idx(pin.port)].idr >> pin.index) & 1u;
}

// True if any pin in the mask is high, so an empty mask gives false.
bool GpioExti::read(Port port, uint16_t pinMask) const {
  for (uint8_t i = 0; i < 16; ++i) {
    if ((pinMask & (1u << i)) && pinLevel(Pin{port, i})) return true;
  }
  return false;
}

void GpioExti::write(Port port, uint16_t pinMask, bool level) {
  GpioPort& p = ports_[idx(port)];
  const uint16_t before = p.odr;
  // The latch changes whatever the pin's mode, so a level written beforehand is the one that
  // appears when init() makes the pin an output. The whole latch is set before anyone is told, so
  // listeners see its final state.
  p.odr = level ? static_cast<uint16_t>(p.odr | pinMask) : static_cast<uint16_t>(p.odr & ~pinMask);
  // Only real changes are passed on: latch 0x0003 with mask 0x0006 written high becomes 0x0007,
  // and pin 2 alone is reported.
  const uint16_t changed = before ^ p.odr;
  for (uint8_t i = 0; i < 16; ++i) {
    if (!(changed & (1u << i))) continue;
    const Pin pin{port, i};
    if (isOutputMode(p.modes[i])) core_.world().outputChanged(pin, level, core_.now());
    pinChanged(pin);
  }
}

void GpioExti::toggle(Port port, uint16_t pinMask) {
  // One snapshot serves both writes; reading the latch again after the first would lower the pins
  // just raised. With latch 0x0001 and mask 0x0003, pin 1 goes high, then pin 0 low.
  const uint16_t odr = ports_[idx(port)].odr;
  write(port, static_cast<uint16_t>(pinMask & ~odr), true);
  write(port, static_cast<uint16_t>(pinMask & odr), false);
}

void GpioExti::pinChanged(Pin pin) {
  if (driver_ && pin == driverPin_) driver_->pinChanged();
}

void GpioExti::applyInputChange(const world::InputChange& change) {
  GpioPort& p = ports_[idx(change.pin.port)];
  const uint16_t bit = static_cast<uint16_t>(1u << change.pin.index);
  const bool before = (p.idr & bit) != 0;
  // Without a change of level there is no edge, so a repeated report raises nothing.
  if (before == change.level) return;
  // Recorded in every mode, so a pin that becomes an input later reads the current level at once.
  p.idr = change.level ? static_cast<uint16_t>(p.idr | bit) : static_cast<uint16_t>(p.idr & ~bit);
  const ExtiLine& line = exti_[change.pin.index];
  if (!line.enabled || line.port != change.pin.port) return;
  if ((change.level && line.rising) || (!change.level && line.falling)) raiseLine(change.pin.index);
}

// The pending bit is set before the interrupt is pended, so the level check already finds its
// cause.
void GpioExti::raiseLine(uint8_t line) {
  extiPending_ |= static_cast<uint16_t>(1u << line);
  core_.setPending(extiException(line));
}

void GpioExti::extiClear(uint16_t lineMask) { extiPending_ &= static_cast<uint16_t>(~lineMask); }

// Changes no pin state here; it only reports a remap attempted before the AFIO clock is on.
void GpioExti::remapSwjNoJtag() {
  core_.log("HAL_AFIO_RemapSWJ_NoJTAG");
  if (!rcc_.clockEnabled(RCC_PERIPH_AFIO))
    core_.error("HAL_AFIO_RemapSWJ_NoJTAG", "AFIO written with its clock off");
}

}  // namespace tipctl::sim
