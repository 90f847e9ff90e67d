// The firmware boots on the virtual station and its sampling sequence runs.
#include <gtest/gtest.h>

#include "station/station.h"

using tipctl::sim::Station;

// Runs the firmware for two simulated seconds, reports each recorded board error as a separate
// failure, then requires no halt and a minimum of measurement and UI passes; the closing printf
// shows totals without checking them.
TEST(StationSmoke, BootsAndMeasures) {
  Station station;
  station.runForMs(2000);
  for (const auto& e : station.mcu().errors())
    ADD_FAILURE() << e.operation << ": " << e.message << " at " << e.timeNs;
  EXPECT_FALSE(station.halt().has_value());
  EXPECT_GT(station.runner().measurementPasses(), 100u);
  EXPECT_GT(station.runner().uiPasses(), 5u);
  printf("passes %lu meas %lu ui %lu spi %zu\n", station.runner().passes(),
         station.runner().measurementPasses(), station.runner().uiPasses(),
         station.spi().bytes().size());
}
