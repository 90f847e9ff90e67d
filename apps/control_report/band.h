// The lowest and the highest of a series of figures, for the closed-loop reports.
#pragma once

#include <algorithm>
#include <limits>

namespace tipctl::report {

struct Band {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

}  // namespace tipctl::report
