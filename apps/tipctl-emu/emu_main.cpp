// tipctl-emu: the real firmware image on the emulated STM32F103, driven like the virtual
// station: interactive on a terminal, or "tipctl-emu run SCENARIO --profile 1" headless with the
// same outputs (trace CSV, panel pictures); with --gdb PORT under a debugger.
#include <CLI/CLI.hpp>

#include <filesystem>

#include "app/station_app.h"
#include "command_station.h"
#include "emu/emu_station.h"
#include "emu/register_names.h"
#include "vcd/pin_probe.h"
#include "world/tip_curve.h"

namespace {

struct EmuOptions {
  std::string elf;
  int gdbPort = 0;
  std::string traceMmio;
  std::vector<std::string> traceOnly;
  std::string cyclesByFunction;
};

// The image the run will load.
std::string imageFor(const EmuOptions& e, int profile) {
  return e.elf.empty() ? tipctl::emu::defaultImagePath(profile) : e.elf;
}

// Why the run has no image to load (empty if it has), with the way to build it.
std::string missingImage(const EmuOptions& e, int profile) {
  const std::string path = imageFor(e, profile);
  if (std::filesystem::exists(path)) return {};
  return "no firmware image at " + path +
         (e.elf.empty() ? ": build the images with `make firmware`" : "");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tipctl;
  EmuOptions emuOptions;
  app::StationBackend backend;
  backend.kind = "emu";
  backend.description =
      "Runs the real firmware image (the ELF file of `make firmware`) on an emulated STM32F103: "
      "interactive on a terminal, headless scenario runs with traces and screenshots, or under "
      "gdb with --gdb PORT.";
  backend.addOptions = [&emuOptions](CLI::App& cli) {
    cli.add_option("--elf", emuOptions.elf,
                   "firmware image to run (default: build/firmware-pN/tipctl-pN.elf of --profile)");
    cli.add_option("--gdb", emuOptions.gdbPort,
                   "serve gdb's remote protocol on 127.0.0.1:PORT; the core waits halted at reset")
        ->check(CLI::Range(1, 65535));
    cli.add_option("--trace-mmio", emuOptions.traceMmio,
                   "write every register access of the core to FILE (CSV: time, PC, peripheral, "
                   "register, access, size, value, function)");
    cli.add_option("--trace-only", emuOptions.traceOnly,
                   "trace only these peripherals (e.g. TIM4,GPIOB)")
        ->delimiter(',')
        ->check(CLI::IsMember(emu::peripheralNames()));
    cli.add_option(
        "--cycles-by-function", emuOptions.cyclesByFunction,
        "write the core's cycles summed by function to FILE (CSV) at the end of the run");
  };
  backend.tipNames = [] {
    std::vector<std::string> names;
    for (const auto& t : world::simTipCatalogue()) names.push_back(t.name);
    return names;
  };
  backend.refusal = [&emuOptions](const app::SimOptions& o) {
    return missingImage(emuOptions, o.profile);
  };
  backend.start =
      [&emuOptions](const app::SimOptions& o) -> std::unique_ptr<scenario::StationControl> {
    emu::EmuStationConfig c;
    c.profile = o.profile;
    c.elf = imageFor(emuOptions, o.profile);
    c.flashFile = o.flash.string();
    c.fresh = o.fresh;
    c.seed = o.seed;
    c.startTick = o.startTick;
    c.tip = o.tip;
    if (!o.vcd.empty()) {
      vcd::ProbeOptions dump;
      dump.path = o.vcd;
      dump.pins = vcd::parsePinList(o.vcdPins).value();  // the front end checked the list
      dump.version = "tipctl-emu";
      dump.about = "emulated chip running " + c.elf + ", profile " + std::to_string(o.profile) +
                   ", seed " + std::to_string(o.seed);
      c.probe = [dump](world::ChipSide& world) {
        return std::make_unique<vcd::PinProbe>(world, dump);
      };
    }
    emu::CommandOptions command;
    command.gdbPort = static_cast<uint16_t>(emuOptions.gdbPort);
    command.traceMmio = emuOptions.traceMmio;
    command.traceOnly = {emuOptions.traceOnly.begin(), emuOptions.traceOnly.end()};
    command.cyclesByFunction = emuOptions.cyclesByFunction;
    return std::make_unique<emu::CommandStation>(c, command);
  };
  return app::stationAppMain(argc, argv, "tipctl-emu", backend, TIPCTL_DEMO_SCENARIO);
}
