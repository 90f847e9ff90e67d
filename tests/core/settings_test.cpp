// Settings store: factory defaults of the profile this program is built for, the page image,
// version handling and saves cut short by a power loss.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "fake_seam.h"
#include "settings.h"

namespace {

struct ExpectedTip {
  const char* name;  // nullptr: the name is not written
  uint16_t c200, c300, c400;
  double Kp, Ki, Kd;
};

struct ExpectedProfile {
  uint16_t sleepTemperature;
  uint8_t numberOfTips;
  std::array<ExpectedTip, MAX_TIPS> slots;
};

constexpr ExpectedTip P1_DEFAULT = {nullptr, 1300, 2000, 3000, 0.0003, 0.0025, 0};
constexpr ExpectedProfile PROFILE_1 = {
    100,
    4,
    {{
        {"DFLT", 1300, 2000, 3000, 0.0003, 0.0025, 0},
        {"B  ", 1221, 1904, 2586, 0.004007, 0.003106000000000002, 0.00007},
        {"BC2", 1463, 2313, 3162, 0.003056, 0.0025, 0},
        {"D24", 1268, 1932, 3598, 0.02, 0.0025, 0},
        P1_DEFAULT, P1_DEFAULT, P1_DEFAULT, P1_DEFAULT, P1_DEFAULT, P1_DEFAULT,
    }},
};

constexpr ExpectedTip P2_DEFAULT = {nullptr, 390, 625, 883, 0.0028, 0.0018, 0.00007};
constexpr ExpectedProfile PROFILE_2 = {
    150,
    2,
    {{
        {"DFLT", 390, 625, 883, 0.0028, 0.0018, 0.00007},
        {"010", 390, 625, 883, 0.0028, 0.0018, 0.00007},
        P2_DEFAULT, P2_DEFAULT, P2_DEFAULT, P2_DEFAULT, P2_DEFAULT, P2_DEFAULT, P2_DEFAULT,
        P2_DEFAULT,
    }},
};

constexpr const ExpectedProfile& expectedProfile() {
  if constexpr (TIPCTL_FACTORY_PROFILE == 2) {
    return PROFILE_2;
  } else {
    return PROFILE_1;
  }
}

constexpr size_t RECORD_SIZE = sizeof(systemSettings_t);
using Image = std::vector<uint8_t>;

Image ramImage() {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&systemSettings);
  return Image(bytes, bytes + RECORD_SIZE);
}

Image pageImage(size_t size = RECORD_SIZE) {
  return Image(fake::flashPage(), fake::flashPage() + size);
}

void expectFactoryDefaults() {
  const ExpectedProfile& profile = expectedProfile();
  EXPECT_EQ(systemSettings.version, 2);
  EXPECT_EQ(systemSettings.contrast, 127);
  EXPECT_EQ(systemSettings.boost.temperature, 400);
  EXPECT_EQ(systemSettings.boost.time, 60);
  EXPECT_EQ(systemSettings.sleep.sleepTime, 0);
  EXPECT_EQ(systemSettings.sleep.standbyTime, 5);
  EXPECT_EQ(systemSettings.sleep.sleepTemperature, profile.sleepTemperature);
  EXPECT_EQ(systemSettings.currentNumberOfTips, profile.numberOfTips);
  EXPECT_EQ(systemSettings.currentTip, 1);
  EXPECT_EQ(systemSettings.setTemperature, 320);
  for (size_t k = 0; k < MAX_TIPS; ++k) {
    SCOPED_TRACE(k);
    const tipData& tip = systemSettings.ironTips[k];
    const ExpectedTip& want = profile.slots[k];
    if (want.name) {
      EXPECT_STREQ(tip.name, want.name);
    }
    EXPECT_EQ(tip.calADC_At_200, want.c200);
    EXPECT_EQ(tip.calADC_At_300, want.c300);
    EXPECT_EQ(tip.calADC_At_400, want.c400);
    // Exact doubles: the stored bits are what other builds of the firmware read back.
    EXPECT_EQ(tip.PID.Kp, want.Kp);
    EXPECT_EQ(tip.PID.Ki, want.Ki);
    EXPECT_EQ(tip.PID.Kd, want.Kd);
    EXPECT_EQ(tip.PID.max, 1.0);
    EXPECT_EQ(tip.PID.min, 0.0);
    EXPECT_EQ(tip.PID.maxI, 200);
    EXPECT_EQ(tip.PID.minI, -50);
  }
}

// Gives the RAM record a recognisable user state that differs from the defaults everywhere.
void makeUserRecord() {
  resetSettings();
  systemSettings.contrast = 33;
  systemSettings.boost = {420, 30};
  systemSettings.sleep = {120, 10, 180};
  systemSettings.currentTip = 0;
  systemSettings.setTemperature = 350;
  for (tipData& tip : systemSettings.ironTips) {
    tip.calADC_At_200 = 1111;
    tip.PID.Kp = 0.125;
  }
}

TEST(Settings, ErasedPageGetsTheProfileDefaultsAndTheSameBytesInFlash) {
  restoreSettings();
  expectFactoryDefaults();
  EXPECT_EQ(pageImage(), ramImage());
  const Image rest(fake::flashPage() + RECORD_SIZE, fake::flashPage() + FLASH_PAGE_SIZE);
  EXPECT_THAT(rest, testing::Each(0xFF));
}

TEST(Settings, BytesNoProfileWritesStayErased) {
  restoreSettings();
  const uint8_t* page = fake::flashPage();
  std::vector<size_t> erased = {12, 13, 14, 15, 660, 661, 662, 663};  // record padding
  for (size_t k = 0; k < MAX_TIPS; ++k) {
    const size_t slot = offsetof(systemSettings_t, ironTips) + k * sizeof(tipData);
    for (size_t b = 11; b < 16; ++b) erased.push_back(slot + b);                 // after the name
    for (size_t b = 44; b < 48; ++b) erased.push_back(slot + 16 + b);            // PID padding
    const ExpectedTip& want = expectedProfile().slots[k];
    if (!want.name) {
      for (size_t b = 0; b < TIP_NAME_SIZE; ++b) erased.push_back(slot + 6 + b);  // no name
    } else if (std::strlen(want.name) == 3) {
      erased.push_back(slot + 6 + 4);  // fifth byte of a three-character name
    }
  }
  for (size_t offset : erased) {
    EXPECT_EQ(page[offset], 0xFF) << "offset " << offset;
  }
}

TEST(Settings, OtherVersionsAreReplacedByTheDefaultsAndSaved) {
  for (uint8_t version : {uint8_t{1}, uint8_t{3}}) {
    SCOPED_TRACE(version);
    makeUserRecord();
    systemSettings.version = version;
    saveSettings();
    restoreSettings();
    expectFactoryDefaults();
    EXPECT_EQ(pageImage(), ramImage());
  }
}

TEST(Settings, VersionTwoRecordIsTakenAsStored) {
  makeUserRecord();
  systemSettings.currentNumberOfTips = 0;
  saveSettings();
  const Image stored = ramImage();
  std::memset(&systemSettings, 0, sizeof(systemSettings));
  restoreSettings();
  EXPECT_EQ(ramImage(), stored);
  EXPECT_EQ(systemSettings.currentNumberOfTips, 0);
}

TEST(Settings, SavingTwiceWritesTheSamePageImage) {
  makeUserRecord();
  saveSettings();
  const Image first = pageImage(FLASH_PAGE_SIZE);
  saveSettings();
  EXPECT_EQ(pageImage(FLASH_PAGE_SIZE), first);
  EXPECT_EQ(pageImage(), ramImage());
  EXPECT_EQ(fake::flashErases(), 2);
}

// Power lost after every flash operation of a save, then a reboot: the station comes up with the
// complete old record (nothing was touched yet), the complete new one, or the factory defaults;
// never with a mix.
TEST(Settings, SaveCutShortNeverBootsIntoAMixedRecord) {
  makeUserRecord();
  saveSettings();
  const Image oldRecord = ramImage();
  const int operationsPerSave = fake::flashErases() + fake::flashPrograms();
  systemSettings.setTemperature = 280;
  systemSettings.ironTips[9].calADC_At_400 = 3333;
  const Image newRecord = ramImage();

  int sawOld = 0, sawNew = 0, sawDefaults = 0;
  for (int cut = 0; cut <= operationsPerSave; ++cut) {
    SCOPED_TRACE(cut);
    fake::cutPowerAfter(-1);
    std::memcpy(&systemSettings, oldRecord.data(), RECORD_SIZE);
    saveSettings();
    std::memcpy(&systemSettings, newRecord.data(), RECORD_SIZE);
    fake::cutPowerAfter(cut);
    saveSettings();
    fake::cutPowerAfter(-1);

    restoreSettings();  // the reboot
    const Image booted = ramImage();
    if (booted == oldRecord) {
      ++sawOld;
      EXPECT_EQ(cut, 0);
    } else if (booted == newRecord) {
      ++sawNew;
      EXPECT_EQ(cut, operationsPerSave);
    } else {
      ++sawDefaults;
      expectFactoryDefaults();
      EXPECT_EQ(pageImage(), ramImage()) << "the defaults were saved";
    }
  }
  EXPECT_EQ(sawOld, 1);
  EXPECT_EQ(sawNew, 1);
  EXPECT_EQ(sawDefaults, operationsPerSave - 1);
}

}  // namespace
