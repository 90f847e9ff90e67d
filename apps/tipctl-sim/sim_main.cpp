// tipctl-sim: the virtual station on a terminal, or scenario runs headless. The firmware runs in
// a station process per boot (tipctl-sim-station-pN beside this program).
#include <filesystem>
#include <string>
#include <vector>

#include "adapter/world_station.h"
#include "app/station_app.h"
#include "fail_option.h"
#include "link/remote_station.h"

namespace {

std::filesystem::path programFolder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tipctl;
  app::StationBackend backend;
  backend.tipNames = adapter::simTipNames;
  std::vector<std::string> failures;
  backend.addOptions = [&failures](CLI::App& app) { app::addFailOption(app, failures); };
  backend.start =
      [&failures](const app::SimOptions& o) -> std::unique_ptr<scenario::StationControl> {
    link::StationCommand command;
    command.program =
        (programFolder() / ("tipctl-sim-station-p" + std::to_string(o.profile))).string();
    command.args = {"--flash",      o.flash.string(),           "--seed", std::to_string(o.seed),
                    "--start-tick", std::to_string(o.startTick)};
    for (const std::string& failure : failures)
      command.args.insert(command.args.end(), {"--fail", failure});
    if (o.fresh) command.firstBootArgs.push_back("--fresh");
    if (!o.tip.empty()) {
      command.firstBootArgs.push_back("--tip");
      command.firstBootArgs.push_back(o.tip);
    }
    // Each boot writes its stretch of the dump; the first one starts it.
    if (!o.vcd.empty()) {
      command.args.insert(command.args.end(), {"--vcd", o.vcd.string()});
      if (!o.vcdPins.empty()) command.args.insert(command.args.end(), {"--vcd-pins", o.vcdPins});
      command.firstBootArgs.push_back("--vcd-new");
    }
    return std::make_unique<link::RemoteStation>(command);
  };
  return app::stationAppMain(argc, argv, "tipctl-sim", backend, TIPCTL_DEMO_SCENARIO);
}
