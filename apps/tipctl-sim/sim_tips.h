// Names of the simulated tips the virtual board's world knows.
#pragma once

#include <string>
#include <vector>

namespace tipctl::app {

std::vector<std::string> hostTipNames();

}  // namespace tipctl::app
