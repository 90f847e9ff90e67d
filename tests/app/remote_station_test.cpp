// The station link: one process per boot, time and world carried across power cycles.
#include "link/remote_station.h"

#include <gtest/gtest.h>

namespace tipctl::link {
namespace {

using scenario::kSecond;

StationCommand fake(std::vector<std::string> firstBoot = {}) {
  return {FAKE_STATION_PROGRAM, {}, std::move(firstBoot)};
}

TEST(RemoteStation, ForwardsActionsAndAnswers) {
  RemoteStation station(fake());
  station.click();
  station.click();
  station.setInStand(true);
  station.advanceTo(2 * kSecond);
  auto s = station.status();
  EXPECT_EQ(s.timeNs, 2 * kSecond);
  EXPECT_EQ(s.readingC, 2);
  EXPECT_TRUE(s.inStand);
  EXPECT_TRUE(station.panel().pixel(1, 62));
  EXPECT_TRUE(station.selectTip("T2"));
  EXPECT_FALSE(station.selectTip("T9"));
  EXPECT_EQ(station.tipNames(), (std::vector<std::string>{"T1", "T2"}));
}

TEST(RemoteStation, PowerCycleBootsAFreshProcessAndKeepsTimeAndWorld) {
  RemoteStation station(fake({"--start-in-stand"}));
  station.click();
  station.setInStand(false);
  station.selectTip("T2");
  station.advanceTo(5 * kSecond);
  station.powerCycle();
  EXPECT_EQ(station.boots(), 2);
  station.advanceTo(7 * kSecond);
  auto s = station.status();
  EXPECT_EQ(s.timeNs, 7 * kSecond);  // the clock runs on across the boot
  EXPECT_EQ(s.readingC, 0);          // the process's state started afresh
  EXPECT_FALSE(s.inStand);           // the world's did not (first-boot options not repeated)
  EXPECT_EQ(s.tip, "T2");

  // Many looks in one exchange, more than one reply holds, on the same clock.
  auto looks = station.sampleEvery(8 * kSecond, kSecond / 100, 300);
  ASSERT_EQ(looks.size(), 300u);
  EXPECT_EQ(looks.front().timeNs, 8 * kSecond);
  EXPECT_EQ(looks.back().timeNs, 8 * kSecond + 299 * (kSecond / 100));
  EXPECT_EQ(station.now(), looks.back().timeNs);
}

TEST(RemoteStation, AStationThatDiesIsAnErrorNotAHang) {
  RemoteStation station(fake({"--crash-on-click"}));
  station.click();
  try {
    station.status();
    FAIL() << "no error";
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find("the station process ended"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("signal 6"), std::string::npos) << e.what();
  }
}

TEST(RemoteStation, AMissingProgramIsAnError) {
  EXPECT_THROW(RemoteStation({"/nonexistent/station", {}, {}}), LinkError);
}

}  // namespace
}  // namespace tipctl::link
