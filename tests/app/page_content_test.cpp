// The front door's reader of settings pages against the firmware's own store: over pages of
// every kind, each booted in a fresh process, the firmware takes the stored record exactly
// where the reader says it holds one, and starts with factory settings elsewhere.
#include "adapter/page_content.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "image/crc32.h"
#include "settings.h"
#include "station/station.h"

namespace {

using tipctl::adapter::PageContent;
using tipctl::world::FlashPage;

constexpr uint16_t kUsersSetTemperature = 333;  // a stored record tells itself by this
constexpr uint16_t kFactorySetTemperature = 320;
constexpr uint32_t kMarkOffset = sizeof(systemSettings_t);
constexpr uint32_t kCommitMagic = 0x5E77C0DEu;

// A valid record as a person's station stores it: the factory one with another set point.
systemSettings_t usersRecord() {
  std::memset(&systemSettings, 0xFF, sizeof systemSettings);
  resetSettings();
  systemSettings_t record = systemSettings;
  record.setTemperature = kUsersSetTemperature;
  return record;
}

void putWord(FlashPage::Page& page, uint32_t offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) page[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

// A page holding `record`, committed unless `marked` is false.
FlashPage::Page pageWith(const systemSettings_t& record, bool marked = true) {
  FlashPage::Page page;
  page.fill(0xFF);
  std::memcpy(page.data(), &record, sizeof record);
  if (marked) {
    putWord(page, kMarkOffset, kCommitMagic);
    putWord(page, kMarkOffset + 4, tipctl::crc32(page.data(), sizeof record));
  }
  return page;
}

struct Case {
  const char* name;
  std::function<void(FlashPage&)> make;
  PageContent content;
};

// The set temperature the firmware starts with over these pages, from a fresh process.
uint16_t bootedSetTemperature(const FlashPage& pages) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    tipctl::sim::Station station(tipctl::sim::StationConfig::forProfile(1));
    station.flash().image() = pages.image();
    station.flash().backupImage() = pages.backupImage();
    station.boot();
    _exit(systemSettings.setTemperature == kUsersSetTemperature ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status) == 1 ? kUsersSetTemperature : kFactorySetTemperature;
}

TEST(PageContent, FindsARecordExactlyWhereTheFirmwareTakesOne) {
  const systemSettings_t user = usersRecord();
  systemSettings_t version3 = user;
  version3.version = 3;
  const Case cases[] = {
      {"erased", [](FlashPage&) {}, PageContent::erased},
      {"committed on both pages",
       [&](FlashPage& f) { f.image() = f.backupImage() = pageWith(user); }, PageContent::record},
      {"settings page damaged, backup good",
       [&](FlashPage& f) {
         f.image() = f.backupImage() = pageWith(user);
         f.image()[100] ^= 0x01;
       },
       PageContent::record},
      {"backup only", [&](FlashPage& f) { f.backupImage() = pageWith(user); }, PageContent::record},
      {"both damaged",
       [&](FlashPage& f) {
         f.image() = f.backupImage() = pageWith(user);
         f.image()[100] ^= 0x01;
         f.backupImage()[kMarkOffset + 5] ^= 0x80;
       },
       PageContent::noRecord},
      {"unmarked record on the settings page",
       [&](FlashPage& f) { f.image() = pageWith(user, false); }, PageContent::record},
      {"unmarked record on the backup page only",
       [&](FlashPage& f) { f.backupImage() = pageWith(user, false); }, PageContent::noRecord},
      {"committed record of layout version 3",
       [&](FlashPage& f) { f.image() = pageWith(version3); }, PageContent::noRecord},
      {"first save cut short: the backup without its version",
       [&](FlashPage& f) {
         f.backupImage() = pageWith(user);
         f.backupImage()[0] = f.backupImage()[1] = 0xFF;
       },
       PageContent::noRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashPage pages;
    c.make(pages);
    ASSERT_EQ(tipctl::adapter::pageContent(pages), c.content);
    const bool taken = c.content == PageContent::record;
    EXPECT_EQ(bootedSetTemperature(pages), taken ? kUsersSetTemperature : kFactorySetTemperature);
  }
}

// Bytes the store never writes, past the record and its mark on either page, make a file that
// is not the station's, however good the record before them.
TEST(PageContent, BytesPastTheMarkAreNotAPage) {
  const systemSettings_t user = usersRecord();
  for (uint32_t offset : {kMarkOffset + 8, FlashPage::kSize - 1}) {
    for (bool onBackup : {false, true}) {
      SCOPED_TRACE(std::to_string(offset) + (onBackup ? " backup" : " settings"));
      FlashPage pages;
      pages.image() = pages.backupImage() = pageWith(user);
      (onBackup ? pages.backupImage() : pages.image())[offset] = 0x00;
      EXPECT_EQ(tipctl::adapter::pageContent(pages), PageContent::notAPage);
    }
  }
  FlashPage pages;
  pages.image() = pages.backupImage() = pageWith(user);
  pages.image()[kMarkOffset + 7] ^= 0xFF;  // inside the mark: a damaged page, still the store's
  EXPECT_EQ(tipctl::adapter::pageContent(pages), PageContent::record);  // the backup is good
}

}  // namespace
