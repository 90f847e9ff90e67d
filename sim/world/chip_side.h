// The narrow interface between a chip model and the world outside it: pins, analog inputs and the
// heater gate. The virtual MCU and the emulator's register-level chip both talk to the world only
// through this.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace tipctl::world {

inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

enum class Port : uint8_t { A = 0, B = 1 };

struct Pin {
  Port port;
  uint8_t index;  // 0..15
  // One number per pin (port A: 0..15, port B: 16..31), for switches and tables.
  constexpr uint8_t key() const {
    return static_cast<uint8_t>(static_cast<uint8_t>(port) * 16u + index);
  }
  friend constexpr bool operator==(Pin a, Pin b) { return a.key() == b.key(); }
};

// The station's wiring, as the world sees it.
namespace pins {
inline constexpr Pin kOledCs{Port::A, 0};
inline constexpr Pin kIronTemp{Port::A, 1};  // thermocouple amplifier, ADC1 channel 1
inline constexpr Pin kVref{Port::A, 2};      // reference input, ADC2 channel 2
inline constexpr Pin kNtc{Port::A, 3};       // cold-junction thermistor divider, ADC1 channel 3
inline constexpr Pin kVInput{Port::A, 4};    // supply divider, ADC2 channel 4
inline constexpr Pin kOledDc{Port::A, 8};
inline constexpr Pin kOledRst{Port::A, 9};
inline constexpr Pin kKnobB{Port::B, 0};   // encoder line B
inline constexpr Pin kKnobA{Port::B, 1};   // encoder line A
inline constexpr Pin kButton{Port::B, 5};  // push button, low while pressed
inline constexpr Pin kWake{Port::B, 6};    // stand switch, high while the iron is in the hand
inline constexpr Pin kBuzzer{Port::B, 7};
inline constexpr Pin kHeater{Port::B, 8};  // heater gate, TIM4 channel 3
}  // namespace pins

// The heater gate's waveform from some time on: high for `highNs` at the start of every period
// counted from `originNs` (a PWM counter that was zero at originNs). `highNs` >= `periodNs` means
// constantly high, 0 constantly low.
struct PwmDrive {
  double originNs = 0.0;
  double periodNs = 1.0;
  double highNs = 0.0;

  static PwmDrive off() { return {}; }
  static PwmDrive on() { return {0.0, 1.0, 1.0}; }

  bool constantLow() const { return highNs <= 0.0; }
  bool constantHigh() const { return highNs >= periodNs; }
  // Gate level at time t.
  bool levelAt(double t) const {
    if (constantLow()) return false;
    if (constantHigh()) return true;
    const double x = t - originNs;
    return x - std::floor(x / periodNs) * periodNs < highNs;
  }
  // Total high time within [a, b) (a <= b, both at or after the waveform took effect).
  double highTimeBetween(double a, double b) const {
    if (constantLow() || b <= a) return 0.0;
    if (constantHigh()) return b - a;
    return highTimeFromOrigin(b - originNs) - highTimeFromOrigin(a - originNs);
  }
  // Latest falling edge at or before t produced by the waveform itself (not by a change of
  // waveform), or a negative value if there is none since originNs.
  double lastFallingEdge(double t) const {
    if (constantLow() || constantHigh()) return -1.0;
    const double periods = std::floor((t - originNs) / periodNs);
    double edge = originNs + periods * periodNs + highNs;
    if (edge > t) edge -= periodNs;
    return edge >= originNs ? edge : -1.0;
  }

 private:
  // High time in [origin, origin + x).
  double highTimeFromOrigin(double x) const {
    const double periods = std::floor(x / periodNs);
    return periods * highNs + std::fmin(x - periods * periodNs, highNs);
  }
};

// A change of a digital input that the world drives.
struct InputChange {
  uint64_t timeNs;
  Pin pin;
  bool level;
};

// Bytes shifted out on the display bus (SCK PA5, MOSI PA7), one after another from startNs,
// each `byteNs` after the one before, every bit `bitNs` long, in the SPI mode and bit order set
// when they went out.
struct SpiShift {
  uint64_t startNs = 0;
  double byteNs = 0.0;
  double bitNs = 0.0;
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  bool cpol = false;      // clock idles high
  bool cpha = false;      // data taken on the second clock edge of a bit
  bool lsbFirst = false;  // bit 0 goes out first
};

class ChipSide {
 public:
  virtual ~ChipSide() = default;

  // Counts (12-bit, 0..4095) that an ADC conversion of `pin` sees when its sampling ends at
  // timeNs. The sample times of one pin never decrease; they may lie before the latest advanceTo
  // and the latest change of what the chip drives, by up to a few milliseconds (a word is stored
  // when its conversion has ended; the virtual board writes it when the firmware reads it), and
  // get what the input was at their own time.
  virtual uint16_t sampleAnalog(Pin pin, uint64_t timeNs) = 0;
  // Level the world holds on an input pin now.
  virtual bool inputLevel(Pin pin) const = 0;
  // Time of the next scheduled input change, or kNever.
  virtual uint64_t nextInputChange() const = 0;
  // Takes the next input change due at or before timeNs, in time order.
  virtual std::optional<InputChange> takeInputChange(uint64_t timeNs) = 0;
  // The chip drives an output pin to `level` from timeNs on.
  virtual void outputChanged(Pin pin, bool level, uint64_t timeNs) = 0;
  // The heater gate follows `drive` from timeNs on.
  virtual void heaterDriveChanged(const PwmDrive& drive, uint64_t timeNs) = 0;
  // The chip's clock has reached timeNs.
  virtual void advanceTo(uint64_t timeNs) = 0;
  // The chip shifts bytes out on the display bus, told when they start or, for a transfer that
  // nothing else watches while it runs, when it ends (the panel takes the bytes whole through
  // its SpiDevice; this is the lines' view, for whoever watches the wires).
  virtual void spiShifted(const SpiShift& shift) { (void)shift; }
  // A chip came out of reset at timeNs: every pin is an input until the firmware sets it up.
  virtual void chipPoweredUp(uint64_t timeNs) { (void)timeNs; }
};

// What a chip model is wired to, given the world: the world itself, or something on the wires
// between them (a probe) that passes everything on. What it returns outlives the chip.
using Wiring = std::function<ChipSide&(ChipSide& world)>;

// Something on the wires between a chip model and the world, as a logic analyzer is: it passes
// everything on and keeps what goes by.
class WireProbe : public ChipSide {
 public:
  // The station's time is settled up to timeNs: nothing before it changes any more.
  virtual void settledTo(uint64_t timeNs) = 0;
  // The station's run (or this boot of it) ends at timeNs. Returns why the probe could not keep
  // what it saw, or "".
  virtual std::string finish(uint64_t timeNs) = 0;
};

// Makes a probe for the wires to `world` (the station keeps it for as long as it runs).
using ProbeOnWires = std::function<std::unique_ptr<WireProbe>(ChipSide& world)>;

}  // namespace tipctl::world
