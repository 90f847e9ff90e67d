// The world's tip catalogue by name.
#include "sim_tips.h"

#include "adapter/world_station.h"

namespace tipctl::app {

std::vector<std::string> hostTipNames() { return adapter::simTipNames(); }

}  // namespace tipctl::app
