// One boot of the virtual station in a process of its own, driven over the station link by
// tipctl-sim (built once per factory profile of the firmware).
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>

#include "host_station.h"
#include "link/serve.h"
#include "link/wire.h"
#include "sim_tips.h"

int main(int argc, char** argv) {
  // The app handles interrupts and shuts this process down in order, saving the settings page.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);

  CLI::App app{"One boot of the virtual station, driven by tipctl-sim over the link on --fd."};
  tipctl::app::HostStationConfig config;
  config.profile = TIPCTL_FACTORY_PROFILE;
  int fd = -1;
  std::string carry;
  app.add_option("--fd", fd, "descriptor of the link")->required();
  app.add_option("--flash", config.flashFile, "settings page file");
  app.add_flag("--fresh", config.fresh, "boot over an erased settings page");
  app.add_option("--seed", config.seed, "seed of the world's noise");
  app.add_option("--start-tick", config.startTick, "the firmware's tick at power-up, ms");
  app.add_option("--tip", config.tip, "simulated tip")
      ->check(CLI::IsMember(tipctl::app::hostTipNames()));
  app.add_option("--carry", carry, "the world as the previous boot left it");
  CLI11_PARSE(app, argc, argv);
  if (!carry.empty()) {
    config.carry = tipctl::link::Carry::fromText(carry);
    if (!config.carry) {
      std::fprintf(stderr, "%s: malformed --carry\n", argv[0]);
      return 2;
    }
  }
  tipctl::app::HostStation station(config);
  auto carryOver = [&] {
    station.saveFlashIfChanged();
    return station.carry();
  };
  if (!tipctl::link::serveStation(station, carryOver, fd)) return 1;
  return station.saveFailed() ? tipctl::link::kStationSaveFailed : 0;
}
