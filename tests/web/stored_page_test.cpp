// The web page's stored settings: strict base64 of a settings page file, or a word on what the
// stored text is instead (the page then boots as on an erased chip).
#include "adapter/stored_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tipctl::adapter {
namespace {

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
  const std::string erasedText = encodeStoredPage(erasedBoth);
  const Case cases[] = {
      {erasedText, erasedBoth, ""},
      {encodeStoredPage(erasedOne), erasedOne, ""},
      {encodeStoredPage(record), record, ""},
      {"!!!", {}, "not base64 text"},
      {"AAAA", {}, "3 bytes, not the 1024 or 2048 of a settings page file"},
      {"", {}, "0 bytes, not the 1024 or 2048 of a settings page file"},
      {encodeStoredPage(std::vector<uint8_t>(2048, 0)),
       {},
       "it holds bytes that are not settings pages"},
      {encodeStoredPage(tailWritten), {}, "it holds bytes that are not settings pages"},
      {erasedText.substr(1), {}, "not base64 text"},        // not whole groups
      {" " + erasedText.substr(1), {}, "not base64 text"},  // a space
      {erasedText.substr(0, 4) + "=" + erasedText.substr(5),
       {},
       "not base64 text"},              // padding inside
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
  EXPECT_EQ(decodeStoredPage("AA==").problem,
            "1 byte, not the 1024 or 2048 of a settings page file");
  EXPECT_EQ(encodeStoredPage({0x00, 0xFF}), "AP8=");  // as btoa writes it
  EXPECT_EQ(encodeStoredPage(erasedBoth), erasedText);
}

}  // namespace
}  // namespace tipctl::adapter
