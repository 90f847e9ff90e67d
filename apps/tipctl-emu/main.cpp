// tipctl-emu: the real firmware image on the emulated STM32F103, driven like the virtual
// station: interactive on a terminal, or "tipctl-emu run SCENARIO --profile 1" headless with the
// same outputs (trace CSV, panel pictures).
#include <stdexcept>

#include "emu/emu_station.h"
#include "station_app.h"
#include "world/tip_curve.h"

int main(int argc, char** argv) {
  using namespace tipctl;
  app::StationBackend backend;
  backend.tipNames = [] {
    std::vector<std::string> names;
    for (const auto& t : world::simTipCatalogue()) names.push_back(t.name);
    return names;
  };
  backend.start = [](const app::SimOptions& o) -> std::unique_ptr<scenario::StationControl> {
    emu::EmuStationConfig c;
    c.profile = o.profile;
    c.flash_file = o.flash.string();
    c.fresh = o.fresh;
    c.seed = o.seed;
    c.startTick = o.start_tick;
    c.tip = o.tip;
    return std::make_unique<emu::EmuStation>(c);
  };
  return app::stationAppMain(argc, argv, "tipctl-emu", backend, TIPCTL_DEMO_SCENARIO);
}
