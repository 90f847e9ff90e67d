// The web page's stored settings: strict base64 of a settings page file, or a word on what the
// stored text is instead (the page then boots as on an erased chip).
#include "web/stored_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tipctl::web {
namespace {

// btoa's base64 of the bytes.
std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - at);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? bytes[at + k] : 0);
    for (size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

TEST(StoredPage, TakesTheStationsPageFilesOnly) {
  const std::vector<uint8_t> erasedBoth(2048, 0xFF), erasedOne(1024, 0xFF);
  std::vector<uint8_t> record(2048, 0xFF);
  record[0] = 2;  // a version-2 record without its mark: a page the store wrote long ago
  std::vector<uint8_t> tailWritten = erasedBoth;
  tailWritten[2047] = 0;
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;  // expected; empty when refused
    const char* problem;
  };
  const std::string erasedText = base64(erasedBoth);
  const Case cases[] = {
      {erasedText, erasedBoth, ""},
      {base64(erasedOne), erasedOne, ""},
      {base64(record), record, ""},
      {"!!!", {}, "not base64 text"},
      {"AAAA", {}, "3 bytes, not the 1024 or 2048 of a settings page file"},
      {"", {}, "0 bytes, not the 1024 or 2048 of a settings page file"},
      {base64(std::vector<uint8_t>(2048, 0)), {}, "it holds bytes that are not settings pages"},
      {base64(tailWritten), {}, "it holds bytes that are not settings pages"},
      {erasedText.substr(1), {}, "not base64 text"},              // not whole groups
      {" " + erasedText.substr(1), {}, "not base64 text"},        // a space
      {erasedText.substr(0, 4) + "=" + erasedText.substr(5), {}, "not base64 text"},  // padding inside
      {"AB==", {}, "not base64 text"},  // stray bits: "AA==" is the same byte
      {"AAB=", {}, "not base64 text"},
      {"A===", {}, "not base64 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 16));
    const StoredPage stored = decodeStoredPage(c.text);
    EXPECT_EQ(stored.problem, c.problem);
    EXPECT_EQ(stored.bytes, c.bytes);
  }
  EXPECT_EQ(decodeStoredPage("AA==").problem, "1 byte, not the 1024 or 2048 of a settings page file");
}

}  // namespace
}  // namespace tipctl::web
