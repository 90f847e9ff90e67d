// The world's tip catalogue by name.
#include "sim_tips.h"

#include "world/tip_curve.h"

namespace tipctl::app {

std::vector<std::string> hostTipNames() {
  std::vector<std::string> names;
  for (const auto& tip : world::simTipCatalogue()) names.push_back(tip.name);
  return names;
}

}  // namespace tipctl::app
