// A station that runs in a process of its own, one process per boot: a power cycle ends the
// process (which saves the flash page) and starts a fresh one over the same page, so the
// firmware's statics start clean as on the chip. Simulated time continues across boots.
#pragma once

#include <sys/types.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "carry.h"
#include "scenario/station_control.h"

namespace tipctl::link {

enum class Op : uint8_t;

// The link broke: the station process ended or could not be started.
struct LinkError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How to start one boot of the station process. It is run as
//   program ARGS... [FIRST_BOOT_ARGS... | --carry TEXT] --fd 3
// with the link on descriptor 3 and standard input from /dev/null.
struct StationCommand {
  std::string program;
  std::vector<std::string> args;           // every boot: flash file, seed, ...
  std::vector<std::string> firstBootArgs;  // first boot only: --fresh, --tip NAME
};

class RemoteStation final : public scenario::StationControl {
 public:
  explicit RemoteStation(StationCommand command);  // boots; throws LinkError
  ~RemoteStation() override;                       // shuts the station down cleanly
  RemoteStation(const RemoteStation&) = delete;
  RemoteStation& operator=(const RemoteStation&) = delete;

  void advanceTo(scenario::Nanoseconds timeNs) override;
  scenario::Nanoseconds now() const override { return now_; }
  void turn(int detents) override;
  void pressTurn(int detents) override;
  void click() override;
  void longClick() override;
  void setInStand(bool inStand) override;
  void setLoad(bool touching) override;
  void setTipPresent(bool present) override;
  bool selectTip(const std::string& name) override;
  std::vector<std::string> tipNames() const override;
  void powerCycle() override;
  std::string finish() override;
  bool setFault(const scenario::Fault& fault) override;
  scenario::StationStatus status() override;
  std::vector<scenario::StationStatus> sampleEvery(scenario::Nanoseconds first,
                                                   scenario::Nanoseconds interval,
                                                   int count) override;
  image::MonoImage panel() override;

  int boots() const { return boots_; }

 private:
  void boot(const Carry* carry);
  Carry shutdown();
  void send(Op op, int64_t value = 0, const std::string& text = {}, int64_t interval = 0,
            int32_t count = 0) const;
  template <typename T>
  T receive() const;
  [[noreturn]] void lost(const char* doing) const;

  StationCommand command_;
  // The link of the current boot; mutable because a read-only request can find it broken.
  mutable int fd_ = -1;
  mutable pid_t pid_ = -1;
  int boots_ = 0;
  bool saveFailed_ = false;             // a boot's station process could not save the settings page
  scenario::Nanoseconds bootTime_ = 0;  // simulated time at which the current boot began
  scenario::Nanoseconds now_ = 0;
};

}  // namespace tipctl::link
