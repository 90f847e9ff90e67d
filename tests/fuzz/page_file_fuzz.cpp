// The settings page file loader: any bytes, as the file `--flash` names. A file of one page or
// of both loads exactly (the missing backup page erased), any other size is refused with the
// pages untouched, reading the file gives what its bytes give, and what the front door reads in
// the pages (record, erased, no record, not a page) agrees with the web page's check and with
// the bytes themselves.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "adapter/page_content.h"
#include "adapter/stored_page.h"
#include "fuzz_check.h"
#include "world/flash_page.h"

namespace {

using tipctl::adapter::PageContent;
using tipctl::fuzz::require;
using tipctl::world::FlashPage;

// A file of this process's own, removed when it ends (the name outlives every destructor).
const std::filesystem::path& scratchFile() {
  static const auto* path = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(scratchFile(), ignored);
    });
    return new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("page_file_fuzz-" + std::to_string(::getpid())));
  }();
  return *path;
}

bool allErased(const FlashPage::Page& page) {
  return std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FlashPage pages;
  pages.image().fill(0x5A);  // a refused file must leave the pages as they were
  const bool loaded = pages.loadBytes(data, size);
  require(loaded == (size == FlashPage::kSize || size == FlashPage::kAreaSize),
          "a file of " + std::to_string(size) + " bytes was " + (loaded ? "taken" : "refused"));
  if (!loaded) {
    require(std::all_of(pages.image().begin(), pages.image().end(),
                        [](uint8_t b) { return b == 0x5A; }),
            "a refused file changed the pages");
    return 0;
  }
  require(std::equal(pages.image().begin(), pages.image().end(), data), "settings page differs");
  require(size == FlashPage::kAreaSize
              ? std::equal(pages.backupImage().begin(), pages.backupImage().end(),
                           data + FlashPage::kSize)
              : allErased(pages.backupImage()),
          "backup page differs");

  // The same bytes from a file.
  std::ofstream(scratchFile(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  FlashPage fromFile;
  require(fromFile.loadFile(scratchFile().string()), "the file was refused, its bytes were not");
  require(fromFile.image() == pages.image() && fromFile.backupImage() == pages.backupImage(),
          "the file loads other pages than its bytes");

  const PageContent content = tipctl::adapter::pageContent(pages);
  require(
      tipctl::adapter::pageFileProblem(data, size).empty() == (content != PageContent::notAPage),
      "the web page's check and the front door's disagree");
  if (content == PageContent::erased) {
    require(allErased(pages.image()) && allErased(pages.backupImage()), "erased, but not 0xFF");
  }
  if (content == PageContent::record) {
    require(pages.image()[0] == 2 || pages.backupImage()[0] == 2, "a record without version 2");
  }
  return 0;
}
