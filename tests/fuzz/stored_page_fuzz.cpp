// The web page's stored settings (the text the browser's storage keeps): any text either decodes
// to a settings page file whose base64 is that very text, or is refused with a reason and no
// bytes. The page decodes it with this same C++ (sim/adapter/stored_page.cpp, in the module).
#include <cstdint>
#include <string>

#include "adapter/stored_page.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tipctl::fuzz::require;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tipctl::adapter::StoredPage stored = tipctl::adapter::decodeStoredPage(text);
  if (!stored.problem.empty()) {
    require(stored.bytes.empty(), "refused text gave bytes: " + stored.problem);
    return 0;
  }
  require(stored.bytes.size() == 1024 || stored.bytes.size() == 2048,
          "taken text of " + std::to_string(stored.bytes.size()) + " bytes");
  require(tipctl::adapter::encodeStoredPage(stored.bytes) == text,
          "taken text is not the base64 of its bytes");
  require(tipctl::adapter::pageFileProblem(stored.bytes.data(), stored.bytes.size()).empty(),
          "taken text is not a settings page file");
  return 0;
}
