// Strict base64 and the settings page check of the page's stored settings.
#include "adapter/stored_page.h"

#include <algorithm>

#include "adapter/page_content.h"
#include "world/flash_page.h"

namespace tipctl::adapter {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits a base64 character stands for, or -1.
int sextet(char c) {
  const size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Decodes canonical base64; false for anything else.
bool decodeBase64(std::string_view text, std::vector<uint8_t>& out) {
  if (text.size() % 4 != 0) return false;
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  out.clear();
  out.reserve(text.size() / 4 * 3);
  for (size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    const size_t used = last ? 4 - padding : 4;  // characters that carry bits in this group
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int bits = k < used ? sextet(text[at + k]) : 0;
      if (bits < 0) return false;
      group = group << 6 | static_cast<uint32_t>(bits);
    }
    const size_t bytes = used - 1;  // 4 characters: 3 bytes; 3: 2; 2: 1
    // The bits past the last byte must be zero, or two texts would mean the same bytes.
    if ((group & ((1u << (8 * (3 - bytes))) - 1u)) != 0) return false;
    for (size_t k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(group >> (16 - 8 * k)));
  }
  return true;
}

}  // namespace

std::string encodeStoredPage(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - at);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? bytes[at + k] : 0u);
    for (size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

std::string pageFileProblem(const uint8_t* bytes, size_t size) {
  world::FlashPage pages;
  if (!pages.loadBytes(bytes, size)) {
    return std::to_string(size) + (size == 1 ? " byte" : " bytes") + ", not the " +
           std::to_string(world::FlashPage::kSize) + " or " +
           std::to_string(world::FlashPage::kAreaSize) + " of a settings page file";
  }
  if (adapter::pageContent(pages) == adapter::PageContent::notAPage) {
    return "it holds " + adapter::describe(adapter::PageContent::notAPage);
  }
  return {};
}

StoredPage decodeStoredPage(std::string_view text) {
  StoredPage stored;
  if (!decodeBase64(text, stored.bytes)) {
    stored.bytes.clear();
    stored.problem = "not base64 text";
    return stored;
  }
  stored.problem = pageFileProblem(stored.bytes.data(), stored.bytes.size());
  if (!stored.problem.empty()) stored.bytes.clear();
  return stored;
}

}  // namespace tipctl::adapter
