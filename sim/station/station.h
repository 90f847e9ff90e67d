// The virtual station: the virtual MCU, the world around it and the firmware runner in one object
// that a test or an app makes, runs, inspects and throws away. One station at a time per process
// (it binds the platform seam while it lives); firmware state lives in statics, so a fresh
// firmware means a fresh process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mcu/firmware_runner.h"
#include "mcu/virtual_mcu.h"
#include "world/world.h"

namespace tipctl::sim {

struct StationConfig {
  world::WorldParams world{};
  // Simulated tip inserted at power-up (see world::simTipCatalogue); "B" suits factory profile 1,
  // "010" profile 2.
  std::string tip = "B";
  CpuCost cpu{};
  // Settings page image: loaded at construction when set (missing file = erased page).
  std::string flashFile;
  // Iron in the hand at power-up (wake input high)?
  bool inHand = true;
  // The CPU waits out flash erases and programs, as the chip's does when it fetches from the flash
  // being written: interrupts wait, and the HAL tick loses the milliseconds of a save.
  bool flashStallsCpu = true;
  // HAL tick at power-up, in ms (see VirtualMcu::setTick).
  uint32_t startTick = 0;
  // Write every ADC word as the clock passes it, rather than only the words code can still read.
  bool everyAdcWord = false;
  // What the chip's pins are wired to (unset: the world itself), asked once, at construction.
  world::Wiring wires;

  static StationConfig forProfile(int profile) {
    StationConfig c;
    c.tip = profile == 2 ? "010" : "B";
    return c;
  }
};

// Board-side observations for traces and plots.
struct TraceSample {
  uint64_t timeNs;
  double tipBodyC;  // what an external tip thermometer reads
  double sensorC;   // thermocouple junction
  double heaterC;
  double trueTipCounts;  // heater-off amplifier reading without noise
  uint16_t ironAdc;      // latest tip sample the DMA wrote (ADC1 rank 1), as the firmware sees it
  uint16_t coldJunctionAdc;  // latest thermistor sample (ADC1 rank 2)
  double heaterDuty;         // compare / period of the PWM channel in effect (0 when stopped)
  double heaterPowerW;       // average heater power since the previous sample
  bool heaterRunning;
  bool buzzer;
  uint8_t passFlags;  // flags of the pass that triggered the sample (0 for periodic ones)
};

class Station {
 public:
  explicit Station(StationConfig config = {});
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Runs the firmware's start-up (returns when it is done or the firmware stopped).
  void boot();
  // Runs the firmware (booting first if needed) for the given virtual time.
  void runForMs(double ms);
  void runForNs(uint64_t ns);
  // Runs until `condition` holds (checked after every main-loop pass) or timeoutMs passes;
  // returns whether it held.
  bool runUntil(const std::function<bool()>& condition, double timeoutMs);

  uint64_t nowNs() const { return mcu_.now(); }
  double nowMs() const { return static_cast<double>(mcu_.now()) / 1e6; }

  VirtualMcu& mcu() { return mcu_; }
  world::World& world() { return world_; }
  world::FlashPage& flash() { return mcu_.flash(); }
  FirmwareRunner& runner() { return runner_; }
  SpiRecorder& spi() { return mcu_.spi().recorder(); }
  // Puts a device (e.g. a panel model) on the display bus instead of the recorder.
  void attachDisplay(SpiDevice* device) { mcu_.spi().attach(device); }
  bool saveFlash(const std::string& path) const { return mcuFlash().saveFile(path); }

  FirmwareRunner::State state() const { return runner_.state(); }
  bool halted() const { return runner_.state() == FirmwareRunner::State::Halted; }
  const std::optional<HaltRecord>& halt() const { return mcu_.halt(); }
  // Why the firmware stopped for good ("halted at main.cpp:90", ...), "" while it runs.
  std::string stopReport() const { return runner_.stopReport(); }

  // ---- the person at the bench (all start now)
  void turn(int detents) { world_.turnKnob(detents); }
  void press(double holdMs) { world_.pressButton(msToNs(holdMs)); }
  void pressAndTurn(int detents) { world_.pressAndTurn(detents); }
  void setInHand(bool inHand) { world_.setInHand(inHand); }
  void touchJoint(double wattsPerKelvin, double durationMs) {
    world_.touchJoint(wattsPerKelvin, msToNs(durationMs));
  }

  // ---- traces
  TraceSample sample(uint8_t passFlags = 0);
  // Calls `sink` every periodMs of virtual time (checked at pass boundaries); 0 turns it off.
  void tracePeriodic(double periodMs, std::function<void(const TraceSample&)> sink);
  // Calls `sink` after every pass that handled a measurement.
  void traceMeasurements(std::function<void(const TraceSample&)> sink);

  static uint64_t msToNs(double ms) { return static_cast<uint64_t>(ms * 1e6 + 0.5); }

 private:
  const world::FlashPage& mcuFlash() const { return const_cast<VirtualMcu&>(mcu_).flash(); }
  void afterPass(uint8_t flags);
  void settleRing();

  StationConfig config_;
  world::World world_;
  VirtualMcu mcu_;
  FirmwareRunner runner_;
  uint64_t lastSampleNs_ = 0;
  double lastSampleEnergyJ_ = 0.0;
  uint64_t tracePeriodNs_ = 0;
  uint64_t nextTraceNs_ = 0;
  std::function<void(const TraceSample&)> periodicSink_;
  std::function<void(const TraceSample&)> measurementSink_;
};

}  // namespace tipctl::sim
