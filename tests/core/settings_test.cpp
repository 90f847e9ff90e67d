// Settings store: factory defaults of the profile this program is built for, the page image,
// version handling, the backup page and saves cut short by a power loss.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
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

// Holds only what differs between the profiles; expectFactoryDefaults checks the shared values as
// literals.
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

// Chosen at compile time; any profile number other than 2 is checked against kProfile1.
constexpr const ExpectedProfile& expectedProfile() {
  if constexpr (TIPCTL_FACTORY_PROFILE == 2) {
    return kProfile2;
  } else {
    return kProfile1;
  }
}

constexpr size_t kRecordSize = sizeof(systemSettings_t);
using Image = std::vector<uint8_t>;

// Copies the raw bytes, padding included, so comparing it with a page image also covers bytes that
// no field owns.
Image ramImage() {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&systemSettings);
  return Image(bytes, bytes + kRecordSize);
}

// The record is followed by a commit mark (a magic word and a checksum) in each page.
constexpr size_t kCommitMarkSize = 8;

Image pageImage(size_t size = kRecordSize) {
  return Image(fake::flashPage(), fake::flashPage() + size);
}

// Same layout as pageImage, but from the second page, so the two can be compared directly.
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
    tip.calADC_At_200 = static_cast<uint16_t>(tip.calADC_At_200 - 11);
    tip.PID.Kp = 0.125;
  }
}

TEST(Settings, ErasedPageGetsTheProfileDefaultsAndTheSameBytesInFlash) {
  restoreSettings();
  expectFactoryDefaults();
  EXPECT_EQ(pageImage(), ramImage());
  // Everything behind the record and its 8-byte mark, up to the end of the page, must still read
  // as erased.
  const Image rest(fake::flashPage() + kRecordSize + kCommitMarkSize,
                   fake::flashPage() + FLASH_PAGE_SIZE);
  EXPECT_THAT(rest, testing::Each(0xFF)) << "nothing after the record's commit mark";
  EXPECT_EQ(backupImage(FLASH_PAGE_SIZE), pageImage(FLASH_PAGE_SIZE)) << "the backup page too";
}

// Padding and unused name bytes must reach flash as 0xFF. Slot 1, for example, starts at 16 + 64 =
// 80 with its name at 86; a three-character name and its terminator fill 86 to 89, so byte 90
// stays erased. A four-character name uses all five bytes and leaves none.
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

// One version below and one above the current 2. Each record is stored through a normal save, so
// its commit mark is good and the version alone causes the replacement.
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

// Records the station itself can write, at the edges of its editors, its calibration flow, its
// tuner and its tip screens: each is taken byte for byte, nothing is written and nothing is
// reported repaired.
TEST(Settings, RecordsTheStationWritesAreTakenAsStored) {
  struct Case {
    const char* what;
    std::function<void(systemSettings_t&)> edit;
  };
  const Case cases[] = {
      {"factory record", [](systemSettings_t&) { resetSettings(); }},
      {"user record", [](systemSettings_t&) {}},
      {"editors at their maxima",
       [](systemSettings_t& s) {
         s.contrast = 255;
         s.boost = {450, 65535};
         s.sleep = {999, 999, 450};
         s.setTemperature = 450;
       }},
      {"editors at 0",
       [](systemSettings_t& s) {
         s.contrast = 0;
         s.boost = {0, 0};
         s.sleep = {0, 0, 0};
         s.setTemperature = 0;
       }},
      {"ten tips, the last one selected",
       [](systemSettings_t& s) {
         s.currentNumberOfTips = MAX_TIPS;
         s.currentTip = MAX_TIPS - 1;
         for (tipData& tip : s.ironTips) std::memcpy(tip.name, "z0Az", TIP_NAME_SIZE);
       }},
      {"one tip", [](systemSettings_t& s) { s.currentNumberOfTips = 1; }},
      {"calibration one count apart at both ends of the ADC",
       [](systemSettings_t& s) {
         s.ironTips[0].calADC_At_200 = 0;
         s.ironTips[0].calADC_At_300 = 1;
         s.ironTips[0].calADC_At_400 = 2;
         s.ironTips[1].calADC_At_200 = 4093;
         s.ironTips[1].calADC_At_300 = 4094;
         s.ironTips[1].calADC_At_400 = 4095;
       }},
      {"tuned at the tuner's extremes",
       [](systemSettings_t& s) {
         s.ironTips[0].PID = {1.0, 0.0, 0.6 / 3.14159, SETTINGS_GAIN_MAX, 0, 1, -1};
         s.ironTips[1].PID = {1.0, 0.0, 0.0000001, 0.0000002, 0, INT16_MAX, -8192};
       }},
      {"gains at the editor's top, at 0, and beyond it as the tuner leaves them",
       [](systemSettings_t& s) {
         s.ironTips[0].PID = {1.0, 0.0, 0.65535, 0.0, 0.65535, 200, -50};
         s.ironTips[1].PID = {1.0, 0.0, 0.0, 3.7, 0.0, 1, -1};
       }},
      {"a lower integral limit of 0, a ceiling under full output",
       [](systemSettings_t& s) { s.ironTips[0].PID = {0.55, 0.0, 0.004, 0.003, 0, 200, 0}; }},
      {"a deleted tip's copy and foreign bytes in a free slot and in the padding",
       [](systemSettings_t& s) {
         s.currentNumberOfTips = 3;
         tipData& freeSlot = s.ironTips[MAX_TIPS - 1];
         std::memset(freeSlot.name, 0xA5, sizeof(freeSlot.name));
         auto* bytes = reinterpret_cast<uint8_t*>(&s);
         for (size_t k : {12u, 15u, 660u, 663u}) bytes[k] = 0x5A;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeUserRecord();
    c.edit(systemSettings);
    saveSettings();
    const Image stored = ramImage();
    const uint32_t operations = fake::flashPages().operationCount();
    std::memset(&systemSettings, 0, sizeof(systemSettings));
    restoreSettings();
    EXPECT_EQ(ramImage(), stored);
    EXPECT_EQ(fake::flashPages().operationCount(), operations) << "nothing written";
  }
  EXPECT_EQ(settingsRepaired(), 0);
}

// --- records out of range ------------------------------------------------------------------

// The factory values of a tip of the given name in this build's profile: its own if the profile
// names it, else the slot default (last slot).
const ExpectedTip& factoryTipNamed(const char* name) {
  for (const ExpectedTip& tip : expectedProfile().slots) {
    if (tip.name && std::strncmp(tip.name, name, TIP_NAME_SIZE) == 0) return tip;
  }
  return expectedProfile().slots[MAX_TIPS - 1];
}

void expectFactoryValues(systemSettings_t& s, size_t slot) {
  tipData& tip = s.ironTips[slot];
  const ExpectedTip& want = factoryTipNamed(tip.name);
  tip.calADC_At_200 = want.c200;
  tip.calADC_At_300 = want.c300;
  tip.calADC_At_400 = want.c400;
  // Field by field: the repair leaves the padding as it was, an assigned record would not.
  tip.PID.max = 1.0;
  tip.PID.min = 0.0;
  tip.PID.Kp = want.Kp;
  tip.PID.Ki = want.Ki;
  tip.PID.Kd = want.Kd;
  tip.PID.maxI = want.maxI;
  tip.PID.minI = want.minI;
}

struct HostileCase {
  const char* name;
  std::function<void(systemSettings_t&)> spoil;
  // Applies to the stored record what the repair should make of it.
  std::function<void(systemSettings_t&)> repaired;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A tip's whole record takes its factory tip's values when any of its numbers is out of range.
HostileCase tipCase(const char* name, size_t slot, std::function<void(tipData&)> spoil) {
  return {name, [=](systemSettings_t& s) { spoil(s.ironTips[slot]); },
          [=](systemSettings_t& s) { expectFactoryValues(s, slot); }};
}
HostileCase pidCase(const char* name, std::function<void(pid_values_t&)> spoil) {
  return tipCase(name, 0, [=](tipData& tip) { spoil(tip.PID); });
}
HostileCase calibrationCase(const char* name, uint16_t c200, uint16_t c300, uint16_t c400) {
  return tipCase(name, 0, [=](tipData& tip) {
    tip.calADC_At_200 = c200;
    tip.calADC_At_300 = c300;
    tip.calADC_At_400 = c400;
  });
}
HostileCase fieldCase(const char* name, uint16_t systemSettings_t::*field, uint16_t value,
                      uint16_t factory) {
  return {name, [=](systemSettings_t& s) { s.*field = value; },
          [=](systemSettings_t& s) { s.*field = factory; }};
}
template <typename Part>
HostileCase partCase(const char* name, Part systemSettings_t::*part, uint16_t Part::*field,
                     uint16_t value, uint16_t factory) {
  return {name, [=](systemSettings_t& s) { s.*part.*field = value; },
          [=](systemSettings_t& s) { s.*part.*field = factory; }};
}

const std::vector<HostileCase>& hostileCases() {
  static const std::vector<HostileCase> cases = [] {
    const uint16_t sleepC = expectedProfile().sleepTemperature;
    const uint8_t tips = expectedProfile().numberOfTips;
    std::vector<HostileCase> c = {
        fieldCase("set_temperature_451", &systemSettings_t::setTemperature, 451, 320),
        fieldCase("set_temperature_65535", &systemSettings_t::setTemperature, 65535, 320),
        partCase("boost_temperature_451", &systemSettings_t::boost, &ironBoost_t::temperature, 451,
                 400),
        partCase("boost_temperature_65535", &systemSettings_t::boost, &ironBoost_t::temperature,
                 65535, 400),
        partCase("sleep_time_1000", &systemSettings_t::sleep, &ironSleep_t::sleepTime, 1000, 0),
        partCase("sleep_time_65535", &systemSettings_t::sleep, &ironSleep_t::sleepTime, 65535, 0),
        partCase("standby_time_1000", &systemSettings_t::sleep, &ironSleep_t::standbyTime, 1000, 5),
        partCase("standby_time_65535", &systemSettings_t::sleep, &ironSleep_t::standbyTime, 65535,
                 5),
        partCase("sleep_temperature_451", &systemSettings_t::sleep, &ironSleep_t::sleepTemperature,
                 451, sleepC),
        partCase("sleep_temperature_65535", &systemSettings_t::sleep,
                 &ironSleep_t::sleepTemperature, 65535, sleepC),
        {"tip_count_0", [](systemSettings_t& s) { s.currentNumberOfTips = 0; },
         [=](systemSettings_t& s) { s.currentNumberOfTips = tips; }},
        {"tip_count_11", [](systemSettings_t& s) { s.currentNumberOfTips = MAX_TIPS + 1; },
         [=](systemSettings_t& s) { s.currentNumberOfTips = tips; }},
        {"tip_count_255", [](systemSettings_t& s) { s.currentNumberOfTips = 255; },
         [=](systemSettings_t& s) { s.currentNumberOfTips = tips; }},
        {"tip_index_at_the_count", [=](systemSettings_t& s) { s.currentTip = tips; },
         [](systemSettings_t& s) { s.currentTip = 1; }},
        {"tip_index_255", [](systemSettings_t& s) { s.currentTip = 255; },
         [](systemSettings_t& s) { s.currentTip = 1; }},
        {"tip_index_1_of_one_tip",
         [](systemSettings_t& s) {
           s.currentNumberOfTips = 1;
           s.currentTip = 1;
         },
         [](systemSettings_t& s) { s.currentTip = 0; }},
        {"name_without_terminator",
         [](systemSettings_t& s) { std::memcpy(s.ironTips[1].name, "ABCDE", TIP_NAME_SIZE); },
         [](systemSettings_t& s) { s.ironTips[1].name[4] = '\0'; }},
        calibrationCase("calibration_descending", 2586, 1904, 1221),
        calibrationCase("calibration_two_points_equal", 1300, 1300, 3000),
        calibrationCase("calibration_all_0", 0, 0, 0),
        calibrationCase("calibration_all_65535", 65535, 65535, 65535),
        calibrationCase("calibration_400_point_4096", 1300, 2000, 4096),
        pidCase("output_max_just_above_1", [](pid_values_t& p) { p.max = 1.0000001; }),
        pidCase("output_max_0", [](pid_values_t& p) { p.max = 0.0; }),
        pidCase("output_max_negative", [](pid_values_t& p) { p.max = -1.0; }),
        pidCase("output_max_NaN", [](pid_values_t& p) { p.max = kNaN; }),
        pidCase("output_max_infinite", [](pid_values_t& p) { p.max = kInf; }),
        pidCase("output_min_just_above_0", [](pid_values_t& p) { p.min = 1e-9; }),
        pidCase("output_min_just_below_0", [](pid_values_t& p) { p.min = -1e-9; }),
        pidCase("output_min_0_9", [](pid_values_t& p) { p.min = 0.9; }),
        pidCase("output_min_NaN", [](pid_values_t& p) { p.min = kNaN; }),
        pidCase("output_min_minus_infinite", [](pid_values_t& p) { p.min = -kInf; }),
        pidCase("kp_just_below_0", [](pid_values_t& p) { p.Kp = -1e-12; }),
        pidCase("kp_just_above_the_bound",
                [](pid_values_t& p) { p.Kp = std::nextafter(SETTINGS_GAIN_MAX, kInf); }),
        pidCase("kp_NaN", [](pid_values_t& p) { p.Kp = kNaN; }),
        pidCase("ki_infinite", [](pid_values_t& p) { p.Ki = kInf; }),
        pidCase("ki_1e308", [](pid_values_t& p) { p.Ki = 1e308; }),
        pidCase("kd_minus_infinite", [](pid_values_t& p) { p.Kd = -kInf; }),
        pidCase("kd_negative", [](pid_values_t& p) { p.Kd = -0.00007; }),
        pidCase("integral_limits_crossed",
                [](pid_values_t& p) {
                  p.maxI = -50;
                  p.minI = 200;
                }),
        pidCase("integral_limits_both_0", [](pid_values_t& p) { p.maxI = p.minI = 0; }),
        pidCase("integral_lower_limit_above_0", [](pid_values_t& p) { p.minI = 1; }),
        pidCase("integral_upper_limit_below_0", [](pid_values_t& p) { p.maxI = -1; }),
        pidCase("integral_limits_at_the_ends_crossed",
                [](pid_values_t& p) {
                  p.maxI = INT16_MIN;
                  p.minI = INT16_MAX;
                }),
        // A slot not in use still holds the values a tip added later starts from; its name stays.
        tipCase("free_slot_tuning_NaN", MAX_TIPS - 1,
                [](tipData& tip) {
                  std::memset(tip.name, 0xA5, sizeof(tip.name));
                  tip.PID.Kp = kNaN;
                }),
        // A renamed tip is no longer the factory tip of its slot: the slot default.
        tipCase("renamed_tip_calibration_all_0", 1,
                [](tipData& tip) {
                  std::memcpy(tip.name, "MINE", TIP_NAME_SIZE);
                  tip.calADC_At_200 = tip.calADC_At_300 = tip.calADC_At_400 = 0;
                }),
    };
    return c;
  }();
  return cases;
}

class OutOfRangeRecord : public testing::TestWithParam<HostileCase> {};

// A committed record with one field out of range: start-up gives that field (that tip) its
// factory value, keeps every other byte, reports the repair and stores the repaired record in
// both pages.
TEST_P(OutOfRangeRecord, IsRepairedReportedAndSaved) {
  const HostileCase& c = GetParam();
  makeUserRecord();
  systemSettings_t expected = systemSettings;
  c.spoil(systemSettings);
  saveSettings();
  ASSERT_EQ(settingsRepaired(), 0);
  c.spoil(expected);
  c.repaired(expected);
  std::memset(&systemSettings, 0, sizeof(systemSettings));

  restoreSettings();
  const auto* want = reinterpret_cast<const uint8_t*>(&expected);
  EXPECT_EQ(ramImage(), Image(want, want + kRecordSize));
  EXPECT_EQ(settingsRepaired(), 1);
  EXPECT_EQ(pageImage(), ramImage()) << "the repaired record is stored";
  EXPECT_EQ(backupImage(), ramImage());
  EXPECT_EQ(repairSettings(), 0) << "sound: the next start takes it without a notice";
}

INSTANTIATE_TEST_SUITE_P(Settings, OutOfRangeRecord, testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A settings page with version 2 and no commit mark comes from a firmware that knew no mark:
// after a downgrade and back it holds the newer record, whatever the backup page still holds.
TEST(Settings, APageWithoutAMarkIsNewerThanACommittedBackup) {
  makeUserRecord();
  systemSettings.setTemperature = 330;
  saveSettings();  // both pages, committed, before the downgrade
  systemSettings.setTemperature = 300;
  const Image older = ramImage();
  auto& settingsPage = fake::flashPages().image();
  settingsPage.fill(0xFF);  // as the older firmware writes it: the record alone
  std::copy(older.begin(), older.end(), settingsPage.begin());
  std::memset(&systemSettings, 0, sizeof(systemSettings));

  restoreSettings();
  EXPECT_EQ(systemSettings.setTemperature, 300);
  EXPECT_EQ(ramImage(), older);
}

TEST(Settings, SavingTwiceWritesTheSamePageImageAndTheRepeatWritesNothing) {
  makeUserRecord();
  saveSettings();
  const Image first = pageImage(FLASH_PAGE_SIZE);
  // The erase count alone would miss stray half-word programs, so all flash operations are
  // compared around the repeated save.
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
  // The two empty members are the save and boot callbacks, which the power-cut test below fills
  // in. Here the store only serves to place a record without its mark.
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
  // The offsets hit different parts of the page: 100 lies in the tip table, 1 shares a half-word
  // with the version, and kRecordSize and kRecordSize + 5 fall in the magic word and the checksum
  // of the mark. Any one of them must make the settings page refused.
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
  // Both pages are put back before each row, since a row's damage, or a rewrite during its
  // restore, would otherwise carry over to the next.
  const auto goodPage = fake::flashPages().image();
  const auto goodBackup = fake::flashPages().backupImage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::flashPages().image() = goodPage;
    fake::flashPages().backupImage() = goodBackup;
    // Flipping one bit changes the byte whatever it held before, so the damage is never a no-op.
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
  // Kept as a third reference so that a boot into the defaults is told apart from a boot into the
  // old or the new record.
  records.defaults = ramImage();
  makeUserRecord();
  records.oldRecord = ramImage();
  systemSettings.setTemperature = 280;
  systemSettings.contrast = 200;  // shares the version's half-word
  // Slot 9 is the last one, while contrast sits in the first half-word. With changes at both ends,
  // a record written only in part matches neither the old nor the new one.
  systemSettings.ironTips[9].calADC_At_400 = 3333;
  records.newRecord = ramImage();

  rel::StoreUnderTest store{fake::flashPages(),
                            [](const Image& record) {
                              // Copies the whole record into RAM, padding included, because the
                              // sweep judges the booted record byte by byte.
                              std::memcpy(&systemSettings, record.data(), kRecordSize);
                              saveSettings();
                            },
                            [] {
                              // A reboot is modelled as a restore from flash; what it leaves in
                              // RAM is the record the station would run with.
                              restoreSettings();
                              return ramImage();
                            }};
  for (rel::Start start : rel::kStarts) {
    SCOPED_TRACE(rel::startName(start));
    const rel::SweepResult result = rel::sweepSave(store, start, records, 3, 13);
    std::printf("%s: %s\n", rel::startName(start), result.tally.line().c_str());
    EXPECT_EQ(result.tally[rel::Boot::Mixed], 0u);
    EXPECT_EQ(result.tally[rel::Boot::Defaults], 0u);
    // Both outcomes must occur, otherwise the sweep did not cover cuts on either side of the point
    // where the new record takes over.
    EXPECT_GT(result.tally[rel::Boot::Old], 0u);
    EXPECT_GT(result.tally[rel::Boot::New], 0u);
  }
}

}  // namespace
