// One boot of the virtual station in a process of its own, driven over the station link by
// tipctl-sim (built once per factory profile of the firmware).
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter/world_station.h"
#include "fail_option.h"
#include "link/serve.h"
#include "link/wire.h"
#include "station/host_station.h"
#include "vcd/pin_probe.h"

// Boots the firmware once on the virtual board and serves it over an inherited descriptor until
// the link is done. Command-line text is first turned into a station configuration, with malformed
// input ending in exit code 2 before anything boots. The station is then built, served, and its
// waveform dump finished, in that order. What must survive into the next boot comes in from
// outside: the settings page file, the carried world state and the dump to continue. The exit code
// tells the parent how it went, with a code of its own for settings that could not be saved.
int main(int argc, char** argv) {
  // The app handles interrupts and shuts this process down in order, saving the settings page.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);

  CLI::App app{"One boot of the virtual station, driven by tipctl-sim over the link on --fd."};
  tipctl::sim::HostStationConfig config;
  config.profile = TIPCTL_FACTORY_PROFILE;
  int fd = -1;
  std::string carry;
  app.add_option("--fd", fd, "descriptor of the link")->required();
  app.add_option("--flash", config.flashFile, "settings page file");
  app.add_flag("--fresh", config.fresh, "boot over an erased settings page");
  app.add_option("--seed", config.seed, "seed of the world's noise");
  app.add_option("--start-tick", config.startTick, "the firmware's tick at power-up, ms");
  app.add_option("--tip", config.tip, "simulated tip")
      ->check(CLI::IsMember(tipctl::adapter::simTipNames()));
  app.add_option("--carry", carry, "the world as the previous boot left it");
  std::vector<std::string> failures;
  tipctl::app::addFailOption(app, failures);
  tipctl::vcd::ProbeOptions dump;
  std::string dumpPins;
  bool dumpStarts = false;
  app.add_option("--vcd", dump.path, "the waveform dump to continue from the previous boot");
  app.add_option("--vcd-pins", dumpPins, "the pins in it");
  app.add_flag("--vcd-new", dumpStarts, "start the dump (the first boot)");
  CLI11_PARSE(app, argc, argv);
  for (const std::string& failure : failures)
    config.failures.push_back(*tipctl::sim::BoardFailure::fromText(failure));
  if (!carry.empty()) {
    config.carry = tipctl::link::Carry::fromText(carry);
    if (!config.carry) {
      std::fprintf(stderr, "%s: malformed --carry\n", argv[0]);
      return 2;
    }
  }
  if (!dump.path.empty()) {
    std::string why;
    const auto pins = tipctl::vcd::parsePinList(dumpPins, &why);
    if (!pins) {
      std::fprintf(stderr, "%s: --vcd-pins: %s\n", argv[0], why.c_str());
      return 2;
    }
    dump.pins = *pins;
    // Without --vcd-new the dump is continued, so later boots add to what the first one began.
    dump.resume = !dumpStarts;
    dump.version = "tipctl-sim";
    dump.about = "virtual board, profile " + std::to_string(config.profile) + ", seed " +
                 std::to_string(config.seed);
    // The reference to dump holds because dump is declared before the station and so is destroyed
    // after it.
    config.probe = [&dump](tipctl::world::ChipSide& world) {
      return std::make_unique<tipctl::vcd::PinProbe>(world, dump);
    };
  }
  // An optional lets the construction sit inside the try block while the station lives on after
  // it.
  std::optional<tipctl::sim::HostStation> booted;
  try {
    booted.emplace(config);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  tipctl::sim::HostStation& station = *booted;
  if (!tipctl::link::serveStation(
          station, [&] { return station.shutdown(); }, fd))
    return 1;
  // The app waits for this process to end before it boots the next or puts the dump in place.
  if (const std::string why = station.finishProbe(); !why.empty())
    std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
  // A failed dump is only reported on stderr; the exit code here depends on the settings save
  // alone.
  return station.saveFailed() ? tipctl::link::kStationSaveFailed : 0;
}
