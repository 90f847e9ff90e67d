// GPIO ports A and B, the EXTI lines and the heater gate on PB8.
#include <bit>

#include "mcu/virtual_mcu.h"

namespace tipctl::sim {

namespace {
const char* portName(Port port) { return port == Port::A ? "GPIOA" : "GPIOB"; }

bool isOutputMode(uint32_t mode) {
  return mode == GPIO_MODE_OUTPUT_PP || mode == GPIO_MODE_OUTPUT_OD;
}
bool isAlternateMode(uint32_t mode) { return mode == GPIO_MODE_AF_PP || mode == GPIO_MODE_AF_OD; }
bool isInterruptMode(uint32_t mode) {
  return mode == GPIO_MODE_IT_RISING || mode == GPIO_MODE_IT_FALLING ||
         mode == GPIO_MODE_IT_RISING_FALLING;
}

// Exception number of the interrupt that EXTI line `line` raises.
uint8_t extiException(uint8_t line) {
  // Cortex-M exception numbers are the interrupt number plus 16: EXTI2 is interrupt 8, hence 24,
  // and EXTI15_10 is interrupt 40, hence 56.
  constexpr uint8_t kExti2 = 24, kExti3 = 25, kExti4 = 26, kExti15_10 = 56;
  switch (line) {
    case 0: return exception::kExti0;
    case 1: return exception::kExti1;
    case 2: return kExti2;
    case 3: return kExti3;
    case 4: return kExti4;
    default: return line <= 9 ? exception::kExti9_5 : kExti15_10;
  }
}

constexpr Pin kHeaterPin = world::pins::kHeater;
}  // namespace

// Gives every pin in the mask the same mode, pull and speed. With the port's clock off it returns
// before touching anything, so the pins and EXTI lines keep their earlier set-up.
void VirtualMcu::gpioInit(Port port, const GPIO_InitTypeDef& init) {
  log("HAL_GPIO_Init", portName(port));
  const RCC_Peripheral clock = port == Port::A ? RCC_PERIPH_GPIOA : RCC_PERIPH_GPIOB;
  if (!clockEnabled(clock)) {
    error("HAL_GPIO_Init", std::string(portName(port)) + " configured with its clock off");
    return;
  }
  GpioPort& p = ports_[idx(port)];
  for (uint8_t i = 0; i < 16; ++i) {
    if (!(init.Pin & (1u << i))) continue;
    p.pins[i] = PinConfig{true, init.Mode, init.Pull, init.Speed};
    ExtiLine& line = exti_[i];
    if (isInterruptMode(init.Mode)) {
      if (!clockEnabled(RCC_PERIPH_AFIO)) {
        // The line's port selection sits in AFIO: without its clock it stays at port A.
        error("HAL_GPIO_Init", "EXTI line mapped with the AFIO clock off");
        line.port = Port::A;
      } else {
        line.port = port;
      }
      line.enabled = true;
      line.rising = init.Mode != GPIO_MODE_IT_FALLING;
      line.falling = init.Mode != GPIO_MODE_IT_RISING;
    } else if (line.enabled && line.port == port) {
      // Only the port that holds the line may release it: making PB5 an output leaves a line
      // mapped to PA5 alone. A bit already in extiPending_ survives this.
      line = ExtiLine{};
    }
    const Pin pin{port, i};
    // The latch may have been written while the pin was still an input, when gpioWrite() tells the
    // world nothing, so its level is reported here.
    if (isOutputMode(init.Mode)) world_.outputChanged(pin, outputLatch(pin), now_);
    // Runs after the new mode is stored, because heaterDrive() reads the mode to decide whether
    // the latch or the timer drives the gate.
    if (pin == kHeaterPin) refreshHeater();
  }
}

bool VirtualMcu::pinLevel(Pin pin) const {
  const PinConfig& config = pinConfig(pin);
  if (isOutputMode(config.mode)) return outputLatch(pin);
  if (isAlternateMode(config.mode))
    return pin == kHeaterPin ? heaterLevelAt(now_) : false;
  if (config.mode == GPIO_MODE_ANALOG) return false;
  // Input and interrupt modes end up here and read the level last reported by the world.
  return (ports_[idx(pin.port)].idr >> pin.index) & 1u;
}

// True as soon as one pin in the mask is high; an empty mask reads false.
bool VirtualMcu::gpioRead(Port port, uint16_t pinMask) const {
  for (uint8_t i = 0; i < 16; ++i) {
    if ((pinMask & (1u << i)) && pinLevel(Pin{port, i})) return true;
  }
  return false;
}

// The latch takes the value in every pin mode, but only bits that really change are followed up,
// so writing the same level again has no effect outside.
void VirtualMcu::gpioWrite(Port port, uint16_t pinMask, bool level) {
  GpioPort& p = ports_[idx(port)];
  const uint16_t before = p.odr;
  p.odr = level ? static_cast<uint16_t>(p.odr | pinMask) : static_cast<uint16_t>(p.odr & ~pinMask);
  // With odr 0x0003, mask 0x0006 and level true, the new latch is 0x0007 and changed is 0x0004:
  // only pin 2 is reported.
  const uint16_t changed = before ^ p.odr;
  for (uint8_t i = 0; i < 16; ++i) {
    if (!(changed & (1u << i))) continue;
    const Pin pin{port, i};
    if (isOutputMode(p.pins[i].mode)) world_.outputChanged(pin, level, now_);
    if (pin == kHeaterPin) refreshHeater();
  }
}

// The latch is read once, before both writes. With odr 0b0101 and mask 0b0011, the first write
// sets bit 1 and the second clears bit 0, giving 0b0110; a fresh read in between would clear bit 1
// again.
void VirtualMcu::gpioToggle(Port port, uint16_t pinMask) {
  const uint16_t odr = ports_[idx(port)].odr;
  gpioWrite(port, static_cast<uint16_t>(pinMask & ~odr), true);
  gpioWrite(port, static_cast<uint16_t>(pinMask & odr), false);
}

void VirtualMcu::applyInputChange(const world::InputChange& change) {
  GpioPort& p = ports_[idx(change.pin.port)];
  const uint16_t bit = static_cast<uint16_t>(1u << change.pin.index);
  const bool before = (p.idr & bit) != 0;
  // A repeated level is no edge and must not raise the interrupt a second time.
  if (before == change.level) return;
  // The input level is kept in every mode, so a pin later switched to input reads the current
  // state of the world.
  p.idr = change.level ? static_cast<uint16_t>(p.idr | bit) : static_cast<uint16_t>(p.idr & ~bit);
  const ExtiLine& line = exti_[change.pin.index];
  if (!line.enabled || line.port != change.pin.port) return;
  if ((change.level && line.rising) || (!change.level && line.falling))
    raiseExtiLine(change.pin.index);
}

void VirtualMcu::raiseExtiLine(uint8_t line) {
  // The line's bit is recorded before the exception is pended, so a handler can tell which line of
  // a shared vector fired.
  extiPending_ |= static_cast<uint16_t>(1u << line);
  setPending(extiException(line));
}

void VirtualMcu::extiClear(uint16_t lineMask) { extiPending_ &= static_cast<uint16_t>(~lineMask); }

PwmDrive VirtualMcu::heaterDrive() const {
  const PinConfig& config = pinConfig(kHeaterPin);
  // As a plain output the gate follows its latch, whatever the timer is doing.
  if (isOutputMode(config.mode)) return outputLatch(kHeaterPin) ? PwmDrive::on() : PwmDrive::off();
  if (!isAlternateMode(config.mode)) return PwmDrive::off();
  constexpr int kTim = 4;
  constexpr size_t kChannel = 2;  // channel 3
  const Timer& t = timers_[kTim];
  if (!t.running || !t.channelOn[kChannel]) return PwmDrive::off();
  const double tick = timTickNs(kTim);
  // The counter runs from 0 to Period inclusive, so a Period of 999 makes 1000 counts.
  const double periodCounts = static_cast<double>(t.init.Period) + 1.0;
  // A compare value beyond the period means active all the time. The clamp keeps the high time
  // within the period and the subtraction in the last return from going negative.
  const double compare = std::min(static_cast<double>(t.compare[kChannel]), periodCounts);
  const TIM_OC_InitTypeDef& oc = t.oc[kChannel];
  const bool activeLow = oc.OCPolarity == TIM_OCPOLARITY_LOW;
  // PWM mode 1 is active while the counter is below the compare value, mode 2 from it on.
  const bool activeBelowCompare = oc.OCMode == TIM_OCMODE_PWM1;
  // Active-low polarity swaps the two phases: mode 1 active low is high from the compare value on,
  // while mode 2 active low is high below it again.
  const bool highBelowCompare = activeBelowCompare != activeLow;
  if (highBelowCompare) return PwmDrive{t.originNs, periodCounts * tick, compare * tick};
  // The origin moves to the start of the high phase. With 1000 counts of 1000 ns and a compare of
  // 250, the pulse starts 250,000 ns into the period and lasts 750,000 ns.
  return PwmDrive{t.originNs + compare * tick, periodCounts * tick,
                  (periodCounts - compare) * tick};
}

void VirtualMcu::refreshHeater() {
  const PwmDrive drive = heaterDrive();
  const bool same = drive.originNs == lastHeaterDrive_.originNs &&
                    drive.periodNs == lastHeaterDrive_.periodNs &&
                    drive.highNs == lastHeaterDrive_.highNs;
  // Two drives can both be constantly low and still differ in origin or period; the gate sees no
  // change, so the world is not told.
  const bool bothLow = drive.constantLow() && lastHeaterDrive_.constantLow();
  if (same || bothLow) return;
  lastHeaterDrive_ = drive;
  world_.heaterDriveChanged(drive, now_);
}

}  // namespace tipctl::sim
