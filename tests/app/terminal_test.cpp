// Terminal pictures, status text, CSV fields and convert labels.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/layout.h"
#include "app/run_output.h"
#include "app/screenshot.h"
#include "app/status_text.h"
#include "app/terminal_picture.h"
#include "image/png_file.h"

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
  // The first text row covers pixel rows 0 and 1: column 0 is lit above only, column 1 below only,
  // column 2 in both, and column 3 in neither, which gives a plain space.
  EXPECT_EQ(rows[0], "\u2580\u2584\u2588 ");
  EXPECT_EQ(rows[1], "   \u2584");
}

TEST(TerminalPicture, CompactFormsPackTwoByFourPixels) {
  // A cell's dot bits run 0x01, 0x02, 0x04 down its left column and 0x08, 0x10, 0x20 down its
  // right, with 0x40 and 0x80 for the bottom pair; their sum is added to U+2800.
  auto braille = brailleRows(smallPicture());
  ASSERT_EQ(braille.size(), 1u);
  // Left cell: dots (0,0) and (1,1) = 0x01 | 0x10; right cell: (0,0), (0,1), (1,3) =
  // 0x01|0x02|0x80.
  EXPECT_EQ(braille[0], "\u2811\u2883");
  // ASCII cells cover the same 2 x 4 pixels, and a partly lit one already gives a mark: here two
  // and three of the eight pixels are lit.
  EXPECT_EQ(asciiRows(smallPicture()), std::vector<std::string>{"##"});
  EXPECT_EQ(asciiRows(image::MonoImage(4, 4)), std::vector<std::string>{"  "});
}

TEST(TerminalPicture, FullPanelSizes) {
  image::MonoImage panel(128, 64);
  EXPECT_EQ(halfBlockRows(panel).size(), 32u);
  EXPECT_EQ(brailleRows(panel).size(), 16u);
  // A dark cell is an ASCII space, not the empty braille sign U+2800, so a blank row is 64 bytes
  // long. Pixel (127,63) below is the bottom right dot, 0x80, of the last cell.
  EXPECT_EQ(brailleRows(panel)[0], std::string(64, ' '));
  panel.setPixel(127, 63, true);
  EXPECT_EQ(brailleRows(panel)[15], std::string(63, ' ') + "\u2880");
}

// An inverted field stays legible in braille: its cells are drawn in reverse video with the dark
// pixels as dots; text on the dark background, the large digits included, is left as it is.
TEST(TerminalPicture, CompactFormReversesOnlyInvertedFields) {
  image::MonoImage lit(8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) lit.setPixel(x, y, !(x == 3 && y == 1));
  }
  auto cells = brailleCells(lit);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].reversed, std::vector<bool>(4, true));
  EXPECT_EQ(cells[0].cells[1], "\u2810");  // the one dark pixel: column 1, row 1 of its cell
  // A fully lit cell in a reversed field has no dark pixel to draw, so it is a space that reverse
  // video alone fills.
  EXPECT_EQ(cells[1].cells[1], " ");

  // The main screen in standby: only the set temperature's editing box (x 35..61, y 0..15).
  auto panel = image::readPng(TIPCTL_SOURCE_DIR "/tests/screens/golden/main_standby.png");
  ASSERT_TRUE(panel);
  int reversed = 0;
  auto rows = brailleCells(*panel);
  for (size_t row = 0; row < rows.size(); ++row) {
    for (size_t col = 0; col < rows[row].cells.size(); ++col) {
      if (!rows[row].reversed[col]) continue;
      ++reversed;
      // Integer division turns the box's pixels into cells: columns 17 to 30 and rows 0 to 3, 56
      // cells in all.
      EXPECT_TRUE(col >= 35 / 2 && col <= 61 / 2 && row <= 15 / 4) << col << "," << row;
    }
  }
  // The position check above also passes when nothing is reversed, so the count proves that the
  // box was found.
  EXPECT_GT(reversed, 20);
}

TEST(TerminalPicture, ZoomShowsEveryPixelAsAQuarterOfItsCell) {
  auto rows = quadrantRows(smallPicture());
  ASSERT_EQ(rows.size(), 2u);
  // Cells by upper left, upper right, lower left, lower right: (#. / .#), (#. / #.),
  // (.. / ..), (.. / .#).
  EXPECT_EQ(rows[0], "\u259A\u258C");
  EXPECT_EQ(rows[1], " \u2597");
  EXPECT_EQ(quadrantRows(image::MonoImage(128, 32)),
            std::vector<std::string>(16, std::string(64, ' ')));
}

TEST(Layout, EveryTerminalSizeGetsACompleteLayoutOrTheSizeItNeeds) {
  constexpr int kLines = 11, kWidth = kStatusColumns;
  const auto full = PanelForm::full, compact = PanelForm::compact;
  const auto beside = StatusPlace::beside, below = StatusPlace::below,
             two = StatusPlace::belowInTwoColumns;
  struct Case {
    int cols, rows;
    std::optional<PanelForm> wanted;
    bool fits;
    PanelForm form;
    StatusPlace status;
    // The size the returned layout takes up; when nothing fits, the size the terminal would have
    // to reach.
    int needCols, needRows;
    // False when the form asked for had to give way to the other; with no wish it stays true even
    // if nothing fits.
    bool wantedFits;
  };
  // The full panel is preferred to the compact one, and for each the status goes beside, then
  // below, then below in two columns. With 11 status lines the full panel of 34 rows needs 45 rows
  // with the status below, but 40 in two columns, where 11 lines take 6 rows. The sizes one column
  // or row short (99x30, 66x24, 79x23) pin the limits.
  const Case cases[] = {
      {200, 60, std::nullopt, true, full, beside, 164, 34, true},
      {164, 34, std::nullopt, true, full, beside, 164, 34, true},
      {130, 45, std::nullopt, true, full, below, 130, 45, true},
      {130, 40, std::nullopt, true, full, two, 130, 40, true},
      {100, 30, std::nullopt, true, compact, beside, 100, 18, true},
      {99, 30, std::nullopt, true, compact, below, 66, 29, true},
      {80, 24, std::nullopt, true, compact, two, 67, 24, true},
      {67, 24, std::nullopt, true, compact, two, 67, 24, true},
      {180, 45, compact, true, compact, beside, 100, 18, true},
      {80, 24, full, true, compact, two, 67, 24, false},  // c on a small terminal
      {66, 24, std::nullopt, false, compact, two, 67, 24, true},
      {60, 20, std::nullopt, false, compact, two, 67, 24, true},
      {79, 23, std::nullopt, false, compact, two, 67, 24, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    Layout l = chooseLayout(c.cols, c.rows, c.wanted, kLines, kWidth);
    EXPECT_EQ(l.fits, c.fits);
    EXPECT_EQ(l.form, c.form);
    EXPECT_EQ(l.status, c.status);
    EXPECT_EQ(l.cols, c.needCols);
    EXPECT_EQ(l.rows, c.needRows);
    EXPECT_EQ(l.wantedFormFits, c.wantedFits);
  }
}

// The help box goes where the status pane was when it fits there, else alone; on every terminal
// that shows a layout it lies on the screen, and beside the panel it never reaches the frame.
TEST(Layout, TheHelpBoxFitsEveryLayoutAndKeepsOffThePanel) {
  constexpr int kLines = 11, kHelpCols = 63, kHelpRows = 22;
  struct Case {
    int cols, rows;
    HelpPlace place;
  };
  // A box shown alone is centred, rounding down: at 80x24, x = (80 - 63) / 2 = 8 and y = (24 - 22)
  // / 2 = 1. Beside the full panel it starts at column 132, so it needs 132 + 63 = 195 columns; at
  // 194 it is shown alone.
  const Case cases[] = {
      {80, 24, {8, 1, true}},     {67, 24, {2, 1, true}},    {100, 30, {18, 4, true}},
      {130, 40, {33, 9, true}},   {100, 50, {0, 18, false}}, {200, 60, {132, 0, false}},
      {195, 34, {132, 0, false}}, {194, 34, {65, 6, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    const Layout l = chooseLayout(c.cols, c.rows, std::nullopt, kLines, kStatusColumns);
    const HelpPlace p = placeHelp(l, c.cols, c.rows, kHelpCols, kHelpRows);
    EXPECT_EQ(p.x, c.place.x);
    EXPECT_EQ(p.y, c.place.y);
    EXPECT_EQ(p.alone, c.place.alone);
  }
  for (int cols = 67; cols <= 240; ++cols) {
    for (int rows = 24; rows <= 80; ++rows) {
      const Layout l = chooseLayout(cols, rows, std::nullopt, kLines, kStatusColumns);
      if (!l.fits) continue;
      const HelpPlace p = placeHelp(l, cols, rows, kHelpCols, kHelpRows);
      SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
      ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x + kHelpCols <= cols && p.y + kHelpRows <= rows);
      if (!p.alone) {
        // The panel lies in the top left corner, so being past its right edge or its bottom edge
        // is enough to keep clear of it.
        ASSERT_TRUE(p.x >= panelCols(l.form) || p.y >= panelRows(l.form));
      }
    }
  }
}

TEST(StatusText, BarsAndClock) {
  EXPECT_EQ(bar(0.5, 4), "[##..]");
  // Shares outside 0 to 1 are clamped, so the bar keeps its width.
  EXPECT_EQ(bar(1.7, 4), "[####]");
  EXPECT_EQ(bar(-1, 4), "[....]");
  // Tenths are cut, not rounded: 83.45 s shows as 23.4. Hours appear once there are any.
  EXPECT_EQ(clockText(83 * scenario::kSecond + 450 * scenario::kMillisecond), "01:23.4");
  EXPECT_EQ(clockText(3723 * scenario::kSecond), "1:02:03.0");
}

TEST(StatusText, ShowsEveryQuantity) {
  scenario::StationStatus s;
  s.trueTipC = 312.44;
  s.readingC = 310;
  s.setC = 320;
  s.duty = 0.58;
  s.mode = scenario::IronMode::boost;
  s.buzzer = true;
  s.inStand = true;
  s.tip = "B";
  s.tipPresent = false;
  std::string all;
  // In the speed pair the first number is the speed asked for, where 0 reads as "max", and the
  // second is the measured one. A duty of 0.58 fills 5.8 of ten marks, rounded to six.
  for (const auto& line : statusLines(s, {0, 250})) all += line + "\n";
  for (const char* part : {"312.4", "310", "320", "delivered    [######....]  58 %", "boost",
                           "SOUNDING", "resting in stand", "B (removed)", "max (now 250x)"}) {
    EXPECT_NE(all.find(part), std::string::npos) << part << " in\n" << all;
  }
}

// The pane's lines fit the room the layouts leave for it, at the widest values each can show;
// the resting modes say what ends them.
TEST(StatusText, EveryLineFitsItsRoomAndTheRestingModesSayWhatWakesThem) {
  // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped,
  // so a multibyte sign takes one column.
  auto columns = [](const std::string& line) {
    return std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  scenario::StationStatus s;
  s.trueTipC = -273.1;
  s.readingC = 4095;
  s.setC = 450;
  s.duty = 1;
  s.inStand = true;
  s.tip = "010-off";
  s.tipPresent = false;
  s.load = true;
  // Long enough for a clock with five digits of hours, 27777:46:40.0.
  s.timeNs = 100'000'000 * scenario::kSecond;
  struct Case {
    scenario::IronMode mode;
    const char* line;
  };
  const Case cases[] = {{scenario::IronMode::standby, "mode         standby: turn wakes"},
                        {scenario::IronMode::sleep, "mode         sleep: lift wakes"},
                        {scenario::IronMode::set, "mode         set"},
                        {scenario::IronMode::boost, "mode         boost"}};
  for (const Case& c : cases) {
    s.mode = c.mode;
    for (SpeedInfo speed : {SpeedInfo{0.25, 0.25}, SpeedInfo{0, 1e6}, SpeedInfo{500, 12345}}) {
      const auto lines = statusLines(s, speed);
      // The whole line must match, so set and boost must carry no hint about waking.
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
      for (const auto& line : lines) EXPECT_LE(columns(line), kStatusColumns) << line;
    }
  }
}

TEST(StatusText, LongMessagesWrapAtSpaces) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(wrapWords("fits", 10), Lines{"fits"});
  EXPECT_EQ(wrapWords("", 10), Lines{});
  EXPECT_EQ(wrapWords("a bb ccc", 4), (Lines{"a bb", "ccc"}));
  // "cannot write" fills the 12 columns exactly. The next word has 14 characters, so it is cut
  // after 12, and its rest, "g:", shares a line with the words that follow.
  EXPECT_EQ(wrapWords("cannot write out/a/b/c.png: disk full", 12),
            (Lines{"cannot write", "out/a/b/c.pn", "g: disk full"}));
  EXPECT_EQ(wrapWords("two  spaces", 20), Lines{"two spaces"});
}

TEST(OutputText, CsvFieldsAndLabelsAreTakenLiterally) {
  // A field is quoted only where it must be: semicolons and spaces stay bare, while a comma or a
  // quote brings quotes around the field and doubles those inside.
  EXPECT_EQ(csvField("turn +1; click"), "turn +1; click");
  EXPECT_EQ(csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  // ImageMagick's convert would read a label starting with @ from the file named after it, and
  // expands % and backslash sequences; escaping them keeps the text as typed.
  EXPECT_EQ(literalLabel("@/etc/passwd"), "\\@/etc/passwd");
  EXPECT_EQ(literalLabel("58 % \\n"), "58 %% \\\\n");
}

}  // namespace
}  // namespace tipctl::app
