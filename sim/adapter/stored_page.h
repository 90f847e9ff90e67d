// The settings pages the web page keeps in the browser's storage, as the base64 text of the
// file `tipctl-sim --flash` takes: decoded strictly and taken only if they are the station's
// pages, so that whatever the storage holds, the station boots (over an erased page if need be).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tipctl::adapter {

struct StoredPage {
  std::vector<uint8_t> bytes;  // the file: 1 or 2 KiB; empty when the text is not one
  std::string problem;         // what is wrong with the text ("" when it is a page file)
};

// The page file in `text`, which must be canonical base64 (as btoa writes it: padded, no
// spaces, no stray bits) of a settings page file.
StoredPage decodeStoredPage(std::string_view text);

// The text the page keeps for a page file: its base64, as btoa writes it.
std::string encodeStoredPage(const std::vector<uint8_t>& bytes);

// What keeps `size` bytes from being the station's settings page file ("" if nothing does):
// the size of one page or of both, holding only what the firmware's store writes.
std::string pageFileProblem(const uint8_t* bytes, size_t size);

}  // namespace tipctl::adapter
