// The settings store's page layout as the firmware writes it (Src/settings_store.cpp): the
// 664-byte record, then a commit mark (a magic word and the CRC-32 of the record), the rest of
// the page erased. tests/app/page_content_test.cpp boots the firmware over pages of every kind
// and checks that it takes a record exactly where this reader finds one.
#include "page_content.h"

#include <algorithm>

#include "image/crc32.h"

namespace tipctl::adapter {
namespace {

constexpr size_t kRecordBytes = 664;
constexpr size_t kMarkBytes = 8;
constexpr size_t kStoreBytes = kRecordBytes + kMarkBytes;
constexpr uint32_t kCommitMagic = 0x5E77C0DEu;
constexpr uint8_t kSettingsVersion = 2;
constexpr uint8_t kErased = 0xFF;

using Page = world::FlashPage::Page;

uint32_t wordAt(const Page& page, size_t offset) {
  return uint32_t{page[offset]} | uint32_t{page[offset + 1]} << 8 |
         uint32_t{page[offset + 2]} << 16 | uint32_t{page[offset + 3]} << 24;
}

bool erasedFrom(const Page& page, size_t offset) {
  return std::all_of(page.begin() + static_cast<std::ptrdiff_t>(offset), page.end(),
                     [](uint8_t b) { return b == kErased; });
}

bool committed(const Page& page) {
  return page[0] == kSettingsVersion && wordAt(page, kRecordBytes) == kCommitMagic &&
         wordAt(page, kRecordBytes + 4) == crc32(page.data(), kRecordBytes);
}

// Version 2 with the mark still erased: written before the store had commit marks.
bool unmarked(const Page& page) {
  return page[0] == kSettingsVersion &&
         std::all_of(page.begin() + kRecordBytes, page.begin() + kStoreBytes,
                     [](uint8_t b) { return b == kErased; });
}

}  // namespace

PageContent pageContent(const world::FlashPage& flash) {
  const Page& settings = flash.image();
  const Page& backup = flash.backupImage();
  if (!erasedFrom(settings, kStoreBytes) || !erasedFrom(backup, kStoreBytes)) {
    return PageContent::notAPage;
  }
  if (committed(settings) || committed(backup) || unmarked(settings)) return PageContent::record;
  if (erasedFrom(settings, 0) && erasedFrom(backup, 0)) return PageContent::erased;
  return PageContent::noRecord;
}

std::string describe(PageContent content) {
  switch (content) {
    case PageContent::erased: return "erased settings pages";
    case PageContent::record: return "a settings record";
    case PageContent::noRecord: return "settings pages without a record the firmware takes";
    case PageContent::notAPage: return "bytes that are not settings pages";
  }
  return "?";
}

}  // namespace tipctl::adapter
