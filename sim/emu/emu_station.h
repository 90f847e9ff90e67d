// The emulated chip as a station of the scenario language: the real firmware image on the
// emulated STM32F103, in the same world as the virtual board, with the panel model on SPI1 and
// the settings page kept in a file. A power cycle is a new chip over the same page and world.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/settings_page_file.h"
#include "adapter/world_station.h"
#include "elf_image.h"
#include "firmware_exports.h"
#include "scenario/station_control.h"
#include "stm32f103.h"
#include "world/ssd1306_panel.h"
#include "world/world.h"

namespace tipctl::emu {

struct EmuStationConfig {
  int profile = 1;
  std::string elf;        // firmware image; empty: the profile's image of the build
  std::string flashFile;  // read at power-up (unless fresh) and rewritten after every change
  bool fresh = false;
  uint64_t seed = 1;
  tipctl::world::WorldParams world{};  // its seed is `seed`
  std::string tip;                     // empty: the profile's usual tip ("B" or "010")
  bool inHand = true;
  ChipTiming timing{};
  // The firmware's HAL tick at every power-up, in ms: set when `main` starts (after start-up
  // code cleared it, before SysTick runs); a value near 2^32 puts its wrap into a run.
  uint32_t startTick = 0;
  // A probe on the chip's wires to the world (unset: none), made at construction; it sees every
  // power-up's chip.
  tipctl::world::ProbeOnWires probe;
};

// Path of a profile's image as `make firmware` leaves it.
std::string defaultImagePath(int profile);

class EmuStation final : public tipctl::adapter::WorldStation {
 public:
  explicit EmuStation(const EmuStationConfig& config);
  ~EmuStation() override;

  // What the station needs of an image, checked before anything runs: the values it reads, and
  // the factory profile the image was built for, which it returns. Throws std::runtime_error
  // naming the image (`imageName`) otherwise.
  static int imageProfile(const ElfImage& image, const std::string& imageName);

  void advanceTo(tipctl::scenario::Nanoseconds t) override;
  tipctl::scenario::Nanoseconds now() const override;
  void powerCycle() override;
  std::string finish() override;
  tipctl::scenario::StationStatus status() override;
  tipctl::image::MonoImage panel() override;

  Stm32f103& chip() { return *chip_; }
  const ElfImage& image() const { return image_; }
  tipctl::world::World& world() { return world_; }
  tipctl::world::FlashPage& flash() { return flash_; }
  tipctl::world::Ssd1306Panel& panelModel() { return *panel_; }
  // A halt ends the run: later advances do nothing.
  bool halted() const { return chip_->halt().has_value(); }
  // The heater fault the firmware's guard has latched (0: none; also for an image without it).
  int heaterFault() const;

  // Deepest use of the stack since power-up (RAM above the heap is painted at power-up) and
  // the heap's size now, in bytes.
  uint32_t stackPeakBytes() const;
  uint32_t heapBytes() const;
  // Makes the heap end `bytes` above its start (the literal the image's _sbrk compares with),
  // so that start-up allocations run out; takes effect at the next power-up.
  void limitHeap(uint32_t bytes);
  // Every change of the heater gate's waveform (PB8), with its time.
  std::vector<std::pair<uint64_t, tipctl::world::PwmDrive>> heaterLog;
  bool logHeater = false;

  // Changes the image as loaded (the file stays as it is) before the next power-up, for fault
  // injection: e.g. a smaller heap or a broken vector.
  void patchFlashWord(uint32_t address, uint32_t value);

 private:
  // The values the station reads from the firmware, found through the image's export table.
  struct Readouts {
    FirmwareExports::Entry mode;
    FirmwareExports::Entry setTemperature;
    FirmwareExports::Entry tipReading;
    FirmwareExports::Entry currentScreen;  // a screen_t*
    std::optional<FirmwareExports::Entry> heaterFault;
  };
  // Index of the firmware's current screen (-1 before the screen manager starts).
  int currentScreen() const;
  static Readouts findReadouts(const ElfImage& image, const std::string& imageName);
  uint32_t read(const FirmwareExports::Entry& value) const;
  void powerUp();

  EmuStationConfig config_;
  std::string imagePath_;
  ElfImage image_;
  Readouts readouts_;
  tipctl::adapter::SettingsPageFile pageFile_;
  tipctl::world::World world_;
  std::unique_ptr<tipctl::world::WireProbe> probe_;
  tipctl::world::ChipSide* wires_;  // what every power-up's chip talks to: the probe or the world
  tipctl::world::FlashPage flash_;
  std::unique_ptr<tipctl::world::Ssd1306Panel> panel_;
  std::unique_ptr<Stm32f103> chip_;
  std::vector<std::pair<uint32_t, uint32_t>> patches_;
};

}  // namespace tipctl::emu
