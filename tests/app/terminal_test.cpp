// Terminal pictures, status text, CSV fields and convert labels.
#include <gtest/gtest.h>

#include "run_output.h"
#include "screenshot.h"
#include "status_text.h"
#include "terminal_picture.h"

namespace tipctl::app {
namespace {

// A 4 x 4 picture: lit pixels at (0,0), (1,1), (2,0), (2,1), (3,3).
image::MonoImage smallPicture() {
  return image::MonoImage::fromTextArt(
      "#.#.\n"
      ".##.\n"
      "....\n"
      "...#\n");
}

TEST(TerminalPicture, HalfBlocksShowUpperAndLowerPixelOfEachColumn) {
  auto rows = halfBlockRows(smallPicture());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "\u2580\u2584\u2588 ");
  EXPECT_EQ(rows[1], "   \u2584");
}

TEST(TerminalPicture, CompactFormsPackTwoByFourPixels) {
  auto braille = brailleRows(smallPicture());
  ASSERT_EQ(braille.size(), 1u);
  // Left cell: dots (0,0) and (1,1) = 0x01 | 0x10; right cell: (0,0), (0,1), (1,3) = 0x01|0x02|0x80.
  EXPECT_EQ(braille[0], "\u2811\u2883");
  EXPECT_EQ(asciiRows(smallPicture()), std::vector<std::string>{"##"});
  EXPECT_EQ(asciiRows(image::MonoImage(4, 4)), std::vector<std::string>{"  "});
}

TEST(TerminalPicture, FullPanelSizes) {
  image::MonoImage panel(128, 64);
  EXPECT_EQ(halfBlockRows(panel).size(), 32u);
  EXPECT_EQ(brailleRows(panel).size(), 16u);
  EXPECT_EQ(brailleRows(panel)[0], std::string(64, ' '));
  panel.setPixel(127, 63, true);
  EXPECT_EQ(brailleRows(panel)[15], std::string(63, ' ') + "\u2880");
}

TEST(StatusText, BarsAndClock) {
  EXPECT_EQ(bar(0.5, 4), "[##..]");
  EXPECT_EQ(bar(1.7, 4), "[####]");
  EXPECT_EQ(bar(-1, 4), "[....]");
  EXPECT_EQ(clockText(83 * scenario::kSecond + 450 * scenario::kMillisecond), "01:23.4");
  EXPECT_EQ(clockText(3723 * scenario::kSecond), "1:02:03.0");
}

TEST(StatusText, ShowsEveryQuantity) {
  scenario::StationStatus s;
  s.true_tip_c = 312.44;
  s.reading_c = 310;
  s.set_c = 320;
  s.duty = 0.58;
  s.mode = scenario::IronMode::boost;
  s.buzzer = true;
  s.in_stand = true;
  s.tip = "B";
  s.tip_present = false;
  std::string all;
  for (const auto& line : statusLines(s, {0, 250})) all += line + "\n";
  for (const char* part : {"312.4", "310", "320", "delivered    [######....]  58 %", "boost", "SOUNDING",
                           "resting in stand", "B (removed)", "max (now 250x)"}) {
    EXPECT_NE(all.find(part), std::string::npos) << part << " in\n" << all;
  }
}

TEST(OutputText, CsvFieldsAndLabelsAreTakenLiterally) {
  EXPECT_EQ(csvField("turn +1; click"), "turn +1; click");
  EXPECT_EQ(csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(literalLabel("@/etc/passwd"), "\\@/etc/passwd");
  EXPECT_EQ(literalLabel("58 % \\n"), "58 %% \\\\n");
}

}  // namespace
}  // namespace tipctl::app
