// Settings store: factory defaults of the profile this program is built for, the page image,
// version handling, the backup page and saves cut short by a power loss.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fake_seam.h"
#include "reliability/cut_sweep.h"
#include "settings.h"

namespace {

struct ExpectedTip {
  const char* name;  // nullptr: the name is not written
  uint16_t c200, c300, c400;
  double Kp, Ki, Kd;
  int16_t maxI, minI;  // fitted to Ki: Ki x maxI is the output range of 1
};

struct ExpectedProfile {
  uint16_t sleepTemperature;
  uint8_t numberOfTips;
  std::array<ExpectedTip, MAX_TIPS> slots;
};

constexpr ExpectedTip kP1Default = {nullptr, 1300, 2000, 3000, 0.0183, 0.0233, 0, 43, -11};
constexpr ExpectedProfile kProfile1 = {
    100,
    4,
    {{
        {"DFLT", 1300, 2000, 3000, 0.0183, 0.0233, 0, 43, -11},
        {"B  ", 1221, 1904, 2586, 0.0187, 0.0227, 0, 44, -11},
        {"BC2", 1463, 2313, 3162, 0.0161, 0.0206, 0, 49, -12},
        {"D24", 1268, 1932, 3598, 0.02, 0.0025, 0, 400, -100},
        kP1Default,
        kP1Default,
        kP1Default,
        kP1Default,
        kP1Default,
        kP1Default,
    }},
};

constexpr ExpectedTip kP2Default = {nullptr, 390, 625, 883, 0.0381, 0.0393, 0, 25, -6};
constexpr ExpectedProfile kProfile2 = {
    150,
    2,
    {{
        {"DFLT", 390, 625, 883, 0.0381, 0.0393, 0, 25, -6},
        {"010", 390, 625, 883, 0.0381, 0.0393, 0, 25, -6},
        kP2Default,
        kP2Default,
        kP2Default,
        kP2Default,
        kP2Default,
        kP2Default,
        kP2Default,
        kP2Default,
    }},
};

constexpr const ExpectedProfile& expectedProfile() {
  if constexpr (TIPCTL_FACTORY_PROFILE == 2) {
    return kProfile2;
  } else {
    return kProfile1;
  }
}

constexpr size_t kRecordSize = sizeof(systemSettings_t);
using Image = std::vector<uint8_t>;

Image ramImage() {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&systemSettings);
  return Image(bytes, bytes + kRecordSize);
}

// The record is followed by a commit mark (a magic word and a checksum) in each page.
constexpr size_t kCommitMarkSize = 8;

Image pageImage(size_t size = kRecordSize) {
  return Image(fake::flashPage(), fake::flashPage() + size);
}

Image backupImage(size_t size = kRecordSize) {
  const uint8_t* backup = fake::flashPages().backupImage().data();
  return Image(backup, backup + size);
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
    EXPECT_EQ(tip.PID.maxI, want.maxI);
    EXPECT_EQ(tip.PID.minI, want.minI);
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
  const Image rest(fake::flashPage() + kRecordSize + kCommitMarkSize,
                   fake::flashPage() + FLASH_PAGE_SIZE);
  EXPECT_THAT(rest, testing::Each(0xFF)) << "nothing after the record's commit mark";
  EXPECT_EQ(backupImage(FLASH_PAGE_SIZE), pageImage(FLASH_PAGE_SIZE)) << "the backup page too";
}

TEST(Settings, BytesNoProfileWritesStayErased) {
  restoreSettings();
  const uint8_t* page = fake::flashPage();
  std::vector<size_t> erased = {12, 13, 14, 15, 660, 661, 662, 663};  // record padding
  for (size_t k = 0; k < MAX_TIPS; ++k) {
    const size_t slot = offsetof(systemSettings_t, ironTips) + k * sizeof(tipData);
    for (size_t b = 11; b < 16; ++b) erased.push_back(slot + b);       // after the name
    for (size_t b = 44; b < 48; ++b) erased.push_back(slot + 16 + b);  // PID padding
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

TEST(Settings, SavingTwiceWritesTheSamePageImageAndTheRepeatWritesNothing) {
  makeUserRecord();
  saveSettings();
  const Image first = pageImage(FLASH_PAGE_SIZE);
  const uint32_t operations = fake::flashPages().operationCount();
  saveSettings();
  EXPECT_EQ(pageImage(FLASH_PAGE_SIZE), first);
  EXPECT_EQ(pageImage(), ramImage());
  EXPECT_EQ(fake::flashErases(), 1);
  EXPECT_EQ(fake::flashPages().operationCount(), operations) << "an equal record is not rewritten";
  systemSettings.contrast = 34;
  saveSettings();
  EXPECT_EQ(fake::flashErases(), 2) << "a changed one is";
}

TEST(Settings, APageWrittenWithoutACommitMarkIsTakenAsItIs) {
  makeUserRecord();
  const Image stored = ramImage();
  tipctl::reliability::StoreUnderTest store{fake::flashPages(), {}, {}};
  tipctl::reliability::storeOld(store, tipctl::reliability::Start::Unmarked, stored);
  std::memset(&systemSettings, 0, sizeof(systemSettings));
  restoreSettings();
  EXPECT_EQ(ramImage(), stored);
  EXPECT_EQ(fake::flashPages().operationCount(), 0u) << "and not rewritten";
}

// What start-up takes when the settings page is refused: the backup page, if its own mark
// matches; a torn backup never counts.
TEST(Settings, ARefusedSettingsPageFallsBackToACommittedBackup) {
  makeUserRecord();
  saveSettings();
  const Image stored = ramImage();
  struct Case {
    const char* what;
    size_t spoiledOffset;  // in the settings page
    bool spoilBackup;
    bool expectStored;
  } cases[] = {{"record byte changed", 100, false, true},
               {"version half-word changed", 1, false, true},
               {"checksum changed", kRecordSize + 5, false, true},
               {"magic changed", kRecordSize, false, true},
               {"both pages spoiled", 100, true, false}};
  const auto goodPage = fake::flashPages().image();
  const auto goodBackup = fake::flashPages().backupImage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::flashPages().image() = goodPage;
    fake::flashPages().backupImage() = goodBackup;
    fake::flashPages().image()[c.spoiledOffset] ^= 0x10;
    if (c.spoilBackup) fake::flashPages().backupImage()[c.spoiledOffset] ^= 0x10;
    std::memset(&systemSettings, 0, sizeof(systemSettings));
    restoreSettings();
    if (c.expectStored) {
      EXPECT_EQ(ramImage(), stored);
    } else {
      expectFactoryDefaults();
    }
  }
}

// A power cut at every instant of a save (between operations, inside each erase, inside each
// half-word program), then a reboot: the station comes up with the complete old record or the
// complete new one; never a mix, never the defaults while a good record was stored.
TEST(Settings, SaveCutAtAnyInstantBootsTheOldOrTheNewRecord) {
  namespace rel = tipctl::reliability;
  rel::Records records;
  resetSettings();
  records.defaults = ramImage();
  makeUserRecord();
  records.oldRecord = ramImage();
  systemSettings.setTemperature = 280;
  systemSettings.contrast = 200;  // shares the version's half-word
  systemSettings.ironTips[9].calADC_At_400 = 3333;
  records.newRecord = ramImage();

  rel::StoreUnderTest store{fake::flashPages(),
                            [](const Image& record) {
                              std::memcpy(&systemSettings, record.data(), kRecordSize);
                              saveSettings();
                            },
                            [] {
                              restoreSettings();
                              return ramImage();
                            }};
  for (rel::Start start : rel::kStarts) {
    SCOPED_TRACE(rel::startName(start));
    const rel::SweepResult result = rel::sweepSave(store, start, records, 3, 13);
    std::printf("%s: %s\n", rel::startName(start), result.tally.line().c_str());
    EXPECT_EQ(result.tally[rel::Boot::Mixed], 0u);
    EXPECT_EQ(result.tally[rel::Boot::Defaults], 0u);
    EXPECT_GT(result.tally[rel::Boot::Old], 0u);
    EXPECT_GT(result.tally[rel::Boot::New], 0u);
  }
}

}  // namespace
