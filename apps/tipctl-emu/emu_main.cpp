// tipctl-emu: the real firmware image on the emulated STM32F103, driven like the virtual
// station: interactive on a terminal, or "tipctl-emu run SCENARIO --profile 1" headless with the
// same outputs (trace CSV, panel pictures); with --gdb PORT under a debugger.
#include <CLI/CLI.hpp>

#include <filesystem>

#include "app/station_app.h"
#include "command_station.h"
#include "emu/emu_station.h"
#include "emu/gdb_stub.h"
#include "emu/register_names.h"
#include "vcd/pin_probe.h"
#include "world/tip_curve.h"

namespace {

namespace emu = tipctl::emu;

// Sets up the emulator backend for the shared station front end: extra command-line options, the
// checks made before a run, and the factory that builds the station. The options land in one
// EmuOptions object in main, which the callbacks share by reference. The refusal step checks the
// image, settles the profile and opens gdb's port; the start step then relies on those results
// when it fills the station and command settings. So refusal has to run before start, or the
// profile may not fit the image and the gdb listener stays null.
constexpr const char* kDoors =
    R"(Refused before anything runs (exit 2): a missing image, a file that is not a tipctl image
for ARM, a --profile other than the image's, a --gdb port in use.

The gdb stub listens on 127.0.0.1 only and serves one gdb per run: another connection gets an
error reply ("another gdb is attached", or "the gdb of this run has detached") and is closed.
A packet with a bad checksum is answered '-' (gdb sends it again); one longer
than the PacketSize it advertises (0x4000 characters), a number that is not plain hex, a register
outside r0-r12, sp, lr, pc, xpsr, or a memory range that is not there whole is answered E01 with
nothing changed.)";

struct EmuOptions {
  std::string elf;
  int gdbPort = 0;
  std::string traceMmio;
  std::vector<std::string> traceOnly;
  std::string cyclesByFunction;
  // Kept to tell a --profile given by the user from the default value, which the number alone
  // cannot show.
  const CLI::Option* profile = nullptr;
  std::shared_ptr<emu::GdbListener> gdb;  // opened while the options are checked
};

// The image the run will load.
std::string imageFor(const EmuOptions& e, int profile) {
  return e.elf.empty() ? emu::defaultImagePath(profile) : e.elf;
}

// Why the run cannot load its image (empty if it can). Without --profile the run takes the
// image's profile; with it, the two must agree.
std::string imageRefusal(const EmuOptions& e, tipctl::app::SimOptions& o) {
  const std::string path = imageFor(e, o.profile);
  // The hint to build the images is added only for the default path; a path given with --elf gets
  // the bare message.
  if (!std::filesystem::exists(path)) {
    return "no firmware image at " + path +
           (e.elf.empty() ? ": build the images with `make firmware`" : "");
  }
  int profile = 0;
  try {
    // Whatever loading or reading the profile throws becomes the refusal text, so a bad image ends
    // in a message and not in an uncaught exception.
    profile = emu::EmuStation::imageProfile(emu::ElfImage::load(path), path);
  } catch (const std::exception& error) {
    return error.what();
  }
  // With an image of profile 2 and o.profile at 1, a typed --profile 1 is refused, while without
  // the option the run goes on as profile 2.
  if (profile != o.profile && e.profile->count() > 0) {
    return "--profile " + std::to_string(o.profile) + " does not match " + path +
           ", an image of profile " + std::to_string(profile) +
           " (leave --profile out to follow the image)";
  }
  // Written back into the caller's options, because the start callback reads the profile from
  // there.
  o.profile = profile;
  return {};
}

// Why gdb's port cannot be opened (empty if it could, or if there is no gdb).
std::string gdbRefusal(EmuOptions& e) {
  if (e.gdbPort == 0) return {};
  try {
    // Creating the listener is itself the test of the port, and it is kept for the run, so the
    // port is not released between check and use. The cast loses nothing, as the option accepts
    // only 1 to 65535.
    e.gdb = std::make_shared<emu::GdbListener>(static_cast<uint16_t>(e.gdbPort));
  } catch (const std::exception& error) {
    return "--gdb " + std::to_string(e.gdbPort) + ": " + error.what() +
           " (another debug session? choose another port)";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tipctl;
  // The callbacks below hold references to this object, so it must outlive the stationAppMain call
  // that uses them.
  EmuOptions emuOptions;
  app::StationBackend backend;
  backend.kind = "emu";
  backend.description =
      "Runs the real firmware image (the ELF file of `make firmware`) on an emulated STM32F103: "
      "interactive on a terminal, headless scenario runs with traces and screenshots, or under "
      "gdb with --gdb PORT.";
  backend.addOptions = [&emuOptions](CLI::App& cli) {
    cli.add_option("--elf", emuOptions.elf,
                   "firmware image to run (default: build/firmware-pN/tipctl-pN.elf of "
                   "--profile); the run takes the image's factory profile, which --profile, if "
                   "given, must match");
    cli.add_option("--gdb", emuOptions.gdbPort,
                   "serve gdb's remote protocol on 127.0.0.1:PORT to one gdb; the core waits "
                   "halted at reset")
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
    // CLI11 throws if the option does not exist, so --profile must already be registered when this
    // callback runs.
    emuOptions.profile = cli.get_option("--profile");
    // Appended to the footer already there, so the front end's own help text stays.
    cli.footer(cli.get_footer() + "\n\n" + kDoors);
  };
  backend.tipNames = [] {
    std::vector<std::string> names;
    for (const auto& t : world::simTipCatalogue()) names.push_back(t.name);
    return names;
  };
  backend.refusal = [&emuOptions](app::SimOptions& o) {
    std::string why = imageRefusal(emuOptions, o);
    // The port is opened only once the image has been accepted.
    return why.empty() ? gdbRefusal(emuOptions) : why;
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
      // Captures the probe options by value, since the local they come from ends with this block.
      c.probe = [dump](world::ChipSide& world) {
        return std::make_unique<vcd::PinProbe>(world, dump);
      };
    }
    emu::CommandOptions command;
    command.gdb = emuOptions.gdb;
    command.traceMmio = emuOptions.traceMmio;
    // Turning the list into a set folds duplicates: TIM4,TIM4 leaves one entry. No list gives an
    // empty set, which means all peripherals.
    command.traceOnly = {emuOptions.traceOnly.begin(), emuOptions.traceOnly.end()};
    command.cyclesByFunction = emuOptions.cyclesByFunction;
    return std::make_unique<emu::CommandStation>(c, command);
  };
  return app::stationAppMain(argc, argv, "tipctl-emu", backend, TIPCTL_DEMO_SCENARIO);
}
