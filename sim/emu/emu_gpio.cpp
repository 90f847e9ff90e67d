// General-purpose I/O ports of the STM32F103.
#include "emu/emu_gpio.h"

namespace tipctl::emu {
namespace {

// RM0008 values, declared again here on purpose instead of shared with platform/stm32f103: an
// independent reading, so that a wrong constant in the backend shows up against this model.
constexpr uint32_t GPIO_CRL = 0x00;
constexpr uint32_t GPIO_CRH = 0x04;
constexpr uint32_t GPIO_IDR = 0x08;
constexpr uint32_t GPIO_ODR = 0x0C;
constexpr uint32_t GPIO_BSRR = 0x10;
constexpr uint32_t GPIO_BRR = 0x14;
constexpr uint32_t GPIO_LCKR = 0x18;

// CNFy[1:0] MODEy[1:0] per pin
constexpr uint32_t MODE_INPUT = 0;
constexpr uint32_t CNF_IN_ANALOG = 0;
constexpr uint32_t CNF_IN_FLOATING = 1;
constexpr uint32_t CNF_IN_PULL = 2;
constexpr uint32_t CNF_OUT_AF_BIT = 2;  // CNF[1] of an output: alternate function
constexpr uint32_t CNF_IN_RESERVED = 3;

}  // namespace

Gpio::Gpio(const char* name, uint32_t base, Gate gate, const Rcc& rcc, FaultSink& faults)
    : Peripheral(name, base, 0x400, faults), gate_(gate), rcc_(rcc) {}

Gpio::Mode Gpio::mode(int pin) const {
  // Each port pin has a 4-bit field, with pins 0-7 in CRL and 8-15 in CRH. Pin 9 uses CRH shifted
  // right by 4; a field of 0xB there splits into mode bits 3 and CNF 2, which is an
  // alternate-function output.
  const uint32_t nibble = ((pin < 8 ? crl_ : crh_) >> (4 * (pin % 8))) & 0xFu;
  const uint32_t modeBits = nibble & 3u;
  const uint32_t cnf = nibble >> 2;
  if (modeBits == MODE_INPUT) {
    if (cnf == CNF_IN_ANALOG) return Mode::Analog;
    if (cnf == CNF_IN_PULL) return Mode::InputPull;
    return Mode::InputFloating;
  }
  return (cnf & CNF_OUT_AF_BIT) ? Mode::Alternate : Mode::Output;
}

// One bit per pin that the chip drives, whether from ODR or from a peripheral. It is derived from
// CRL and CRH on every call, so there is no cached copy to keep in step.
uint16_t Gpio::driverMask() const {
  uint16_t m = 0;
  for (int pin = 0; pin < 16; ++pin) {
    const Mode md = mode(pin);
    if (md == Mode::Output || md == Mode::Alternate) m |= static_cast<uint16_t>(1u << pin);
  }
  return m;
}

// Pins that are not outputs contribute 0, so a 0 bit means either driven low or not driven at all.
// Callers that must tell the two apart also need driverMask().
uint16_t Gpio::drivenLevels() const {
  uint16_t v = 0;
  for (int pin = 0; pin < 16; ++pin) {
    const Mode md = mode(pin);
    const uint16_t bit = static_cast<uint16_t>(1u << pin);
    if (md == Mode::Output) v |= odr_ & bit;
    if (md == Mode::Alternate) v |= alternate_ & bit;
  }
  return v;
}

bool Gpio::pinLevel(int pin) const {
  const uint16_t bit = static_cast<uint16_t>(1u << pin);
  // The chip's own driver wins over the outside world: inputs_ counts only while the pin is not an
  // output.
  return ((driverMask() & bit) ? drivenLevels() : inputs_) & bit;
}

uint32_t Gpio::readRegister(uint32_t offset) {
  // With the port clock off every offset reads 0, including ones that would otherwise be reported
  // as unmodelled.
  if (!rcc_.enabled(gate_)) return 0;
  switch (offset) {
    case GPIO_CRL: return crl_;
    case GPIO_CRH: return crh_;
    case GPIO_IDR: {
      // Analog pins read 0 (their Schmitt trigger is off); outputs read their own level.
      uint16_t v = 0;
      for (int pin = 0; pin < 16; ++pin) {
        if (mode(pin) != Mode::Analog && pinLevel(pin)) v |= static_cast<uint16_t>(1u << pin);
      }
      return v;
    }
    case GPIO_ODR: return odr_;
    case GPIO_BSRR:
    case GPIO_BRR: return 0;
    default: unmodelled(offset, false, 0, offset == GPIO_LCKR ? "GPIO_LCKR" : "register"); return 0;
  }
}

void Gpio::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  if (!rcc_.enabled(gate_)) return;
  switch (offset) {
    // merge() combines the written byte lanes with the old register, so a byte or halfword write
    // leaves the other pins' fields as they were.
    case GPIO_CRL: return writeConfig(0, merge(crl_, value, lanes));
    case GPIO_CRH: return writeConfig(8, merge(crh_, value, lanes));
    case GPIO_ODR: return setOdr(static_cast<uint16_t>(merge(odr_, value, lanes)));
    case GPIO_BSRR: {
      // BSy sets, BRy resets; set wins when both are written.
      const auto set = static_cast<uint16_t>(value & lanes & 0xFFFFu);
      const auto reset = static_cast<uint16_t>((value & lanes) >> 16);
      // Masking with lanes first means that a write to one half of BSRR cannot act through the
      // other half. With ODR at 0, writing 0x00010003 gives set = 3 and reset = 1, and ODR becomes
      // 3 because set is applied last.
      return setOdr(static_cast<uint16_t>((odr_ & ~reset) | set));
    }
    case GPIO_BRR: return setOdr(static_cast<uint16_t>(odr_ & ~(value & lanes & 0xFFFFu)));
    case GPIO_IDR: return;  // read-only
    default: return unmodelled(offset, true, value, offset == GPIO_LCKR ? "GPIO_LCKR" : "register");
  }
}

// Replaces the configuration of eight pins at once; firstPin is 0 for CRL and 8 for CRH, and also
// selects the register. All fields are checked before anything is stored, so one reserved field
// rejects the whole write.
void Gpio::writeConfig(int firstPin, uint32_t value) {
  for (int i = 0; i < 8; ++i) {
    const uint32_t nibble = (value >> (4 * i)) & 0xFu;
    if ((nibble & 3u) == MODE_INPUT && (nibble >> 2) == CNF_IN_RESERVED) {
      return unmodelled(
          firstPin ? GPIO_CRH : GPIO_CRL, true, value,
          "reserved input configuration CNF=11 on pin " + std::to_string(firstPin + i));
    }
  }
  // Both snapshots must be taken before the register changes, since they are computed from the
  // current configuration.
  const uint16_t before = drivenLevels();
  const uint16_t driversBefore = driverMask();
  (firstPin ? crh_ : crl_) = value;
  // A pin that starts to drive reports its level even if it equals the old input level.
  const uint16_t newDrivers = driverMask() & ~driversBefore;
  emitChanges(before);
  if (onOutputChange) {
    // A pin switched to output with its ODR bit at 0 has a driven level of 0 before and after, so
    // emitChanges() stays silent and this loop reports it. The XOR test skips pins already
    // reported there, so no pin is announced twice for one write.
    for (int pin = 0; pin < 16; ++pin) {
      if (newDrivers & (1u << pin) && !(((before ^ drivenLevels()) >> pin) & 1u)) {
        onOutputChange(pin, pinLevel(pin));
      }
    }
  }
}

// Shared path for ODR, BSRR and BRR writes. The driven levels are compared rather than ODR itself,
// so bits of pins that are not general-purpose outputs change without a callback.
void Gpio::setOdr(uint16_t odr) {
  const uint16_t before = drivenLevels();
  odr_ = odr;
  emitChanges(before);
}

// The level is remembered even while the pin is not in alternate mode; it reaches the pin, and is
// reported, once writeConfig() selects that mode.
void Gpio::setAlternateLevel(int pin, bool level) {
  const uint16_t before = drivenLevels();
  const uint16_t bit = static_cast<uint16_t>(1u << pin);
  alternate_ = static_cast<uint16_t>(level ? alternate_ | bit : alternate_ & ~bit);
  emitChanges(before);
}

// Expects the result of drivenLevels() from before the caller's change, and must run after the new
// state is stored. A pin that stops driving high also counts as changed, and is then reported with
// the outside level from pinLevel().
void Gpio::emitChanges(uint16_t before) {
  const uint16_t changed = before ^ drivenLevels();
  if (!changed || !onOutputChange) return;
  for (int pin = 0; pin < 16; ++pin) {
    if (changed & (1u << pin)) onOutputChange(pin, pinLevel(pin));
  }
}

void Gpio::setInputLevel(int pin, bool level) {
  const uint16_t bit = static_cast<uint16_t>(1u << pin);
  const bool was = inputs_ & bit;
  // Stored whatever the pin's mode, so the level is already there when the pin later becomes an
  // input. That later mode change raises no edge by itself.
  inputs_ = static_cast<uint16_t>(level ? inputs_ | bit : inputs_ & ~bit);
  // An edge needs a real change of level on a pin that is neither driven by the chip nor analog;
  // repeating the same level is silent.
  if (was != level && !(driverMask() & bit) && mode(pin) != Mode::Analog && onInputEdge) {
    onInputEdge(pin, level);
  }
}

}  // namespace tipctl::emu
