// What a station's settings pages hold, read as the firmware's settings store reads them at
// start-up: so that a program can tell, before it boots anything over a file, whether the
// station will find its settings there, start over from factory settings, or write over bytes
// that were never a settings page.
#pragma once

#include <string>

#include "world/flash_page.h"

namespace tipctl::adapter {

enum class PageContent {
  erased,    // both pages erased: the firmware writes its factory settings
  record,    // a record the firmware takes: committed on either page, or an older unmarked one
  noRecord,  // the store's pages without a record it takes (a first save cut short, another
             // layout version): the firmware writes its factory settings over them
  notAPage,  // bytes where the store never writes any: not the station's settings pages
};

PageContent pageContent(const world::FlashPage& flash);

// "holds no settings record the firmware takes", for messages about a file of that content.
std::string describe(PageContent content);

}  // namespace tipctl::adapter
