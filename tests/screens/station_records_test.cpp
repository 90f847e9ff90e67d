// Screens over stored records that name a tip outside the library: start-up repairs the index,
// and the station shows a real tip's name and never reads past the tip slots (the host tests
// also run under ASan).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "settings.h"
#include "station_ui.h"
#include "tempsensors.h"

namespace tipctl::screens_test {
namespace {

// A version-2 settings page with four named tips and the given current index.
std::string writePage(uint8_t currentTip) {
  systemSettings_t record{};
  record.version = SETTINGSVERSION;
  record.contrast = 127;
  record.boost = {400, 60};
  record.sleep = {0, 5, 100};
  const char* names[] = {"AAA", "BBB", "CCC", "DDD"};
  for (int k = 0; k < MAX_TIPS; k++) {
    tipData& tip = record.ironTips[k];
    tip.calADC_At_200 = 1300;
    tip.calADC_At_300 = 2000;
    tip.calADC_At_400 = 3000;
    std::snprintf(tip.name, sizeof(tip.name), "%s", k < 4 ? names[k] : "");
    tip.PID = {1.0, 0.0, 0.0003, 0.0025, 0, 200, -50};
  }
  record.currentNumberOfTips = 4;
  record.currentTip = currentTip;
  record.setTemperature = 320;
  std::vector<uint8_t> page(1024, 0xFF);
  std::memcpy(page.data(), &record, sizeof(record));
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tipctl_page_" + std::to_string(getpid()) + ".bin"))
                               .string();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(page.data(), 1, page.size(), f);
  std::fclose(f);
  return path;
}

class DamagedTipIndex : public StationUi {
 protected:
  DamagedTipIndex() : StationUi(config()) { std::filesystem::remove(pagePath()); }
  static std::string& pagePath() {
    static std::string path;
    return path;
  }
  static sim::StationConfig config() {
    sim::StationConfig c;
    pagePath() = writePage(200);
    c.flashFile = pagePath();
    return c;
  }
};

TEST_F(DamagedTipIndex, MainScreenShowsTheTipInUseAndTheSelectorStaysInTheLibrary) {
  bootToMain();
  ASSERT_FALSE(station.halted());
  const int inUse = static_cast<int>(getCurrentTip() - systemSettings.ironTips);
  ASSERT_GE(inUse, 0);
  ASSERT_LT(inUse, MAX_TIPS);
  EXPECT_TRUE(shows(1, 50, FONT_8X14, systemSettings.ironTips[inUse].name));

  turn(1);
  click();
  turn(1);  // the tip selector
  click();
  for (int i = 0; i < 5; i++) {  // once round the four tips and on
    turn(1);
    EXPECT_LT(systemSettings.currentTip, 4);
  }
}

// Leaving the second debug screen puts back the tuning of the slot in use, not of the slot the
// stored index would name.
TEST_F(DamagedTipIndex, LeavingTheSecondDebugScreenTakesTheTuningOfTheSlotInUse) {
  constexpr int kCancelTab = 5;
  bootToMain();
  openMenuItem(MENU_PID);
  pressTurn(-1);
  ASSERT_TRUE(shows(2, 56, FONT_6X8, "SAVE"));
  turn(kCancelTab);
  click();
  ASSERT_TRUE(shows(1, 1, FONT_8X14, "STB:"));
  EXPECT_EQ(currentPID.Kp, getCurrentTip()->PID.Kp);
  EXPECT_EQ(currentPID.Ki, getCurrentTip()->PID.Ki);
}

}  // namespace
}  // namespace tipctl::screens_test
