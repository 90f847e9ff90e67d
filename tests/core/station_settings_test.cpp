// The settings page on the virtual board, across real reboots (each boot in a process of its
// own over the same page file): the first boot writes the factory record, and a save cut short
// by a power loss after any flash operation boots into the complete old or new record.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "mcu/virtual_mcu.h"
#include "settings.h"
#include "station/station.h"

namespace {

using tipctl::sim::Station;
using tipctl::sim::StationConfig;
using Bytes = std::vector<uint8_t>;

// One save: for the backup page and then the settings page, the erase, the 332 half-words of
// the record and the 4 of its commit mark; before the settings page's erase, the 4 half-words
// that clear its old mark.
constexpr uint32_t kOperationsPerPage = 1 + sizeof(systemSettings_t) / 2 + 4;
constexpr uint32_t kOperationsPerSave = 2 * kOperationsPerPage + 4;

enum BootOutcome : int { BOOTED_NEW = 0, BOOTED_OLD = 1, BOOTED_MIXED = 2, FAILED = 3 };

// Runs `body` in a child process (a fresh firmware) and returns its exit code.
int inFreshProcess(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : FAILED;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes ramRecord() {
  const auto* p = reinterpret_cast<const uint8_t*>(&systemSettings);
  return Bytes(p, p + sizeof(systemSettings_t));
}

StationConfig overPage(const std::string& path) {
  StationConfig config = StationConfig::forProfile(TIPCTL_FACTORY_PROFILE);
  config.flashFile = path;
  return config;
}

class StationSettings : public testing::Test {
 protected:
  void SetUp() override {
    dir = testing::TempDir() + "tipctl_settings_" + std::to_string(getpid()) + "_";
    defaultsPage = dir + "defaults.bin";
    // First boot over an erased page: the factory record is written.
    ASSERT_EQ(inFreshProcess([&] {
                Station station(overPage(dir + "missing.bin"));
                station.boot();
                writeFile(dir + "defaults_ram.bin", ramRecord());
                return station.saveFlash(defaultsPage) ? 0 : FAILED;
              }),
              0);
    defaults = readFile(dir + "defaults_ram.bin");
  }
  std::string dir, defaultsPage;
  Bytes defaults;
};

TEST_F(StationSettings, FirstBootStoresTheFactoryRecord) {
  const Bytes page = readFile(defaultsPage);
  ASSERT_EQ(page.size(), 2048u) << "the settings page, then the backup page";
  EXPECT_EQ(Bytes(page.begin(), page.begin() + sizeof(systemSettings_t)), defaults);
  EXPECT_EQ(defaults[offsetof(systemSettings_t, version)], SETTINGSVERSION);
  EXPECT_EQ(defaults[offsetof(systemSettings_t, currentTip)], 1);
}

// The cut points in four interleaved slices, each a test of its own so that they run side by
// side; every slice has cuts on both sides of the backup page's completion.
constexpr uint32_t kCutSlices = 4;
class SaveCutShort : public StationSettings, public testing::WithParamInterface<uint32_t> {};

TEST_P(SaveCutShort, AfterAnyOperationBootsIntoOldOrNew) {
  for (uint32_t cut = GetParam(); cut <= kOperationsPerSave; cut += kCutSlices) {
    SCOPED_TRACE(cut);
    const std::string torn = dir + "torn.bin";
    const std::string expected = dir + "new_ram.bin";
    ASSERT_EQ(inFreshProcess([&] {
                Station station(overPage(defaultsPage));
                station.boot();
                systemSettings.setTemperature = 280;
                systemSettings.contrast = 200;
                systemSettings.ironTips[9].calADC_At_400 = 3333;
                writeFile(expected, ramRecord());
                station.flash().cutPowerAfter(cut);
                station.runner().call(saveSettings);
                return station.saveFlash(torn) ? 0 : FAILED;
              }),
              0);
    const Bytes newRecord = readFile(expected);
    const int outcome = inFreshProcess([&] {
      Station station(overPage(torn));
      station.boot();
      const Bytes booted = ramRecord();
      if (booted == newRecord) return int{BOOTED_NEW};
      return booted == defaults ? int{BOOTED_OLD} : int{BOOTED_MIXED};
    });
    // The settings page keeps the old record until its erase, after the backup page is complete.
    const uint32_t backupDone = kOperationsPerPage;
    EXPECT_EQ(outcome, cut > backupDone ? BOOTED_NEW : BOOTED_OLD);
  }
}
INSTANTIATE_TEST_SUITE_P(EveryFourthCut, SaveCutShort, testing::Range(0u, kCutSlices),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "from_" + std::to_string(info.param);
                         });

}  // namespace
