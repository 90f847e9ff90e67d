// The virtual board's station seen through the scenario interface: one boot of the firmware in
// this process, with the panel model on the display bus and the settings page kept in a file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/settings_page_file.h"
#include "adapter/world_station.h"
#include "link/carry.h"
#include "mcu/board_failure.h"
#include "station/station.h"

namespace tipctl::world {
class Ssd1306Panel;
}

namespace tipctl::sim {

class HostStation;

struct HostStationConfig {
  int profile = 1;
  std::string flashFile;  // read at boot (unless fresh) and rewritten after every flash change
  bool fresh = false;
  uint64_t seed = 1;
  uint32_t startTick = 0;            // the firmware's tick at power-up, ms
  std::string tip;                   // empty: the profile's usual tip
  std::optional<link::Carry> carry;  // the world as the previous boot left it
  // A probe on the chip's wires to the world (unset: none), made at construction.
  world::ProbeOnWires probe;
  std::vector<BoardFailure> failures;  // chip operations that fail from power-up on
  // Called once if the firmware stops for good (a halt, a fault, a power cut), before the board
  // leaves the firmware's stack; a web page's module instance ends right after it.
  std::function<void(HostStation&)> onStop;
};

class HostStation final : public adapter::WorldStation {
 public:
  explicit HostStation(const HostStationConfig& config);
  ~HostStation() override;

  void advanceTo(scenario::Nanoseconds t) override;
  scenario::Nanoseconds now() const override;
  // A process holds one boot: the station link makes power cycles (see RemoteStation).
  void powerCycle() override {}
  scenario::StationStatus status() override;
  image::MonoImage panel() override;

  // The world now, for the next boot.
  link::Carry carry() const;
  // This boot ends: saves the settings page if it changed and gives the world for the next boot.
  link::Carry shutdown();
  // Writes the settings page to its file if it changed since the last save.
  void saveFlashIfChanged();
  // The virtual board underneath, for checks that look past the scenario interface.
  sim::Station& board() { return *station_; }
  // Whether a save of the settings page has failed since the start.
  bool saveFailed() const { return pageFile_.failedOnce(); }
  // This boot ends: the probe keeps what it saw up to the time the scenario has reached (a pass
  // that ran past it is not part of the run). Returns why it could not, or "".
  std::string finishProbe();

 private:
  // The scenario's time has reached t.
  void settle(uint64_t t);

  HostStationConfig config_;
  std::unique_ptr<world::Ssd1306Panel> panel_;  // on the display bus
  std::unique_ptr<world::WireProbe> probe_;     // outlives the station it watches
  uint64_t settledNs_ = 0;
  std::unique_ptr<sim::Station> station_;
  adapter::SettingsPageFile pageFile_;
};

}  // namespace tipctl::sim
