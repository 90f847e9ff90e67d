// The station process's side of the link: answers requests from the app until told to shut
// down or until the app goes away.
#pragma once

#include <functional>

#include "carry.h"
#include "scenario/station_control.h"

namespace tipctl::link {

// Serves station over the socket fd. On shutdown replies with carry() and returns true;
// returns false if the app closed the link first.
bool serveStation(scenario::StationControl& station, const std::function<Carry()>& carry, int fd);

}  // namespace tipctl::link
