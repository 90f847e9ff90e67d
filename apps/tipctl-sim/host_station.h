// The virtual board's station seen through the scenario interface: one boot of the firmware in
// this process, with the panel model on the display bus and the settings page kept in a file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "carry.h"
#include "sim_tips.h"
#include "station_control.h"

#include "station/station.h"


namespace tipctl::app {

struct HostStationConfig {
  int profile = 1;
  std::string flash_file;  // read at boot (unless fresh) and rewritten after every flash change
  bool fresh = false;
  uint64_t seed = 1;
  std::string tip;                  // empty: the profile's usual tip
  std::optional<link::Carry> carry;  // the world as the previous boot left it
};

class HostStation final : public scenario::StationControl {
 public:
  explicit HostStation(const HostStationConfig& config);
  ~HostStation() override;

  void advanceTo(scenario::Nanoseconds t) override;
  scenario::Nanoseconds now() const override;
  void turn(int detents) override;
  void pressTurn(int detents) override;
  void click() override;
  void longClick() override;
  void setInStand(bool in_stand) override;
  void setLoad(bool touching) override;
  void setTipPresent(bool present) override;
  bool selectTip(const std::string& name) override;
  std::vector<std::string> tipNames() const override;
  // A process holds one boot: the station link makes power cycles (see RemoteStation).
  void powerCycle() override {}
  bool setFault(const scenario::Fault& fault) override;
  scenario::StationStatus status() override;
  image::MonoImage panel() override;

  // The world now, for the next boot.
  link::Carry carry() const;
  // Writes the settings page to its file if it changed since the last save.
  void saveFlashIfChanged();
  // The virtual board underneath, for checks that look past the scenario interface.
  sim::Station& board() { return *station_; }
  // Whether a save of the settings page has failed since the start.
  bool saveFailed() const { return save_failure_reported_; }

 private:
  class PanelOnBus;

  HostStationConfig config_;
  std::unique_ptr<PanelOnBus> panel_;
  std::unique_ptr<sim::Station> station_;
  std::string tip_;
  bool load_ = false;
  scenario::Fault fault_{};
  uint32_t saved_operations_ = 0;
  sim::TraceSample last_sample_{};
  bool have_sample_ = false;
  bool save_failure_reported_ = false;
};

}  // namespace tipctl::app
