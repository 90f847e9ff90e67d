// A logic analyzer on the station's pins: sits on the wires between a chip model and its world,
// passes everything on unchanged, and writes the pins' levels as a value-change dump.
//
// Contract:
//  - What the chip and the world do reaches the probe as it happens, in no strict time order
//    (a transfer on the display bus is told whole when it ends, an input when the chip takes
//    it). The probe keeps it and writes, at settledTo(t), everything that happened before t in
//    time order; what happens later waits. The station settles its time as it moves on.
//  - The heater gate is written from its waveform in closed form: every edge of the PWM at its
//    own time, however long the waveform lasts. SCK and MOSI follow each byte of the bus at its
//    bit times, in the SPI mode it went out with; between bytes SCK idles and MOSI keeps its
//    last bit.
//  - When the chip comes out of reset its outputs are not driven ('z') and the gate's pull-down
//    holds the heater off, until the firmware sets them up; what the old chip would have driven
//    from then on is dropped.
//  - Dump times are the probe's `offsetNs` plus the chip's own (a station process that starts
//    at 0 for each boot continues the dump of the boot before it).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vcd/station_pins.h"
#include "vcd/vcd_writer.h"
#include "world/chip_side.h"

namespace tipctl::vcd {

struct ProbeOptions {
  std::filesystem::path path;  // the dump
  PinSet pins = PinSet().set();
  // Continue the dump an earlier boot left at path, from where it ended, instead of starting it.
  bool resume = false;
  std::string version = "tipctl";  // the program, for the dump's header
  std::string about;               // the run, for the dump's header
};

class PinProbe final : public world::WireProbe {
 public:
  // Throws std::runtime_error if the dump cannot be started or continued.
  PinProbe(world::ChipSide& inner, const ProbeOptions& options);
  ~PinProbe() override;

  // ---- ChipSide: passed on to the world, the pins' levels kept
  uint16_t sampleAnalog(world::Pin pin, uint64_t timeNs) override {
    return inner_.sampleAnalog(pin, timeNs);
  }
  bool inputLevel(world::Pin pin) const override { return inner_.inputLevel(pin); }
  uint64_t nextInputChange() const override { return inner_.nextInputChange(); }
  std::optional<world::InputChange> takeInputChange(uint64_t timeNs) override;
  void outputChanged(world::Pin pin, bool level, uint64_t timeNs) override;
  void heaterDriveChanged(const world::PwmDrive& drive, uint64_t timeNs) override;
  void advanceTo(uint64_t timeNs) override { inner_.advanceTo(timeNs); }
  void spiShifted(const world::SpiShift& shift) override;
  void chipPoweredUp(uint64_t timeNs) override;

  // Writes everything that happened before timeNs (the chip's time).
  void settledTo(uint64_t timeNs) override;
  // The run ends at timeNs: writes up to it, drops what would have come later, and closes the
  // dump. A dump that could not be written whole is removed; the reason is returned.
  std::string finish(uint64_t timeNs) override;
  // The dump's time at the chip's 0.
  uint64_t offsetNs() const { return offsetNs_; }

 private:
  struct Change {
    uint64_t timeNs;
    uint32_t order;  // arrival, for changes at one time
    uint8_t signal;
    char value;
  };
  struct DriveChange {
    uint64_t timeNs;
    world::PwmDrive drive;
  };
  static constexpr int8_t kNotProbed = -1;

  int8_t signalOf(world::Pin pin) const { return signalOfPin_[pin.key()]; }
  void record(uint64_t timeNs, int8_t signal, char value) { record(pins_, timeNs, signal, value); }
  void record(std::vector<Change>& into, uint64_t timeNs, int8_t signal, char value);
  void recordByte(double startNs, double bitNs, uint8_t byte, const world::SpiShift& mode);
  // The heater's edges from heaterDoneNs_ up to (not including) untilNs, into the changes.
  void heaterEdgesUntil(uint64_t untilNs);
  void dropFrom(uint64_t timeNs, bool chipDrivenOnly);

  world::ChipSide& inner_;
  std::filesystem::path path_;
  std::unique_ptr<VcdWriter> writer_;
  uint64_t offsetNs_ = 0;
  std::array<int8_t, 32> signalOfPin_{};
  std::vector<Source> sources_;  // per signal
  int8_t heater_ = kNotProbed, sck_ = kNotProbed, mosi_ = kNotProbed;
  // Changes not yet written: the bus lines' in time order as the bytes go out, the others as
  // they come.
  std::vector<Change> bus_;
  std::vector<Change> pins_;
  uint32_t order_ = 0;
  std::vector<DriveChange> drives_;  // heater drive changes not yet committed
  world::PwmDrive drive_ = world::PwmDrive::off();
  uint64_t heaterDoneNs_ = 0;  // the heater's edges are recorded up to here
  uint64_t committedNs_ = 0;
  std::optional<std::string> finished_;  // why the dump failed, or "", once it is closed
};

}  // namespace tipctl::vcd
