// The graphics kit on its own: text cells, wrapping, frames, fills, lines and the three fonts,
// drawn into a picture through the pixel callback.
#include <gtest/gtest.h>

#include <string>

#include "gui_fixture.h"
#include "image/mono_image.h"
#include "ugui.h"

namespace tipctl::gui_test {
namespace {

using image::MonoImage;

// The canvas and the write counter sit at file level because the pixel callback is a plain
// function that receives only a position and a colour. The fixture resets both before every test;
// a test that loops over fonts or cases must replace the canvas itself, or ink from the previous
// case would count in the next one.
MonoImage canvas(128, 64);
int pixelWrites = 0;

// Lights the pixel for any colour other than zero. The counter rises on every call, even when the
// pixel already had that value, so tests can check how much the kit writes separately from what
// ends up lit.
void canvasPset(UG_S16 x, UG_S16 y, UG_COLOR c) {
  ++pixelWrites;
  canvas.setPixel(x, y, c != 0);
}

class UguiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fatal check ends set-up if the record cannot be initialised. Canvas and counter are
    // reset afterwards, so nothing done during initialisation can show up in a test's numbers.
    ASSERT_EQ(UG_Init(&gui, canvasPset, 128, 64), UG_RESULT_OK);
    canvas = MonoImage(128, 64);
    pixelWrites = 0;
  }
  // UG_Init makes this record the current one, which is why the drawing calls take no handle.
  // Tests also read its colours directly.
  UG_GUI gui{};
};

struct FontCase {
  // Labels failures and forms the golden picture's name, so changing it also changes which golden
  // is looked up.
  const char* name;
  const UG_FONT* font;
  int width, height;
};
const FontCase kFonts[] = {
    {"6x8", FONT_6X8, 6, 8}, {"8x14", FONT_8X14, 8, 14}, {"12x20", FONT_12X20, 12, 20}};

TEST_F(UguiTest, InitMakesTheRecordCurrentWhiteOnBlack) {
  EXPECT_EQ(UG_GetXDim(), 128);
  EXPECT_EQ(UG_GetYDim(), 64);
  EXPECT_EQ(gui.fore_color, C_WHITE);
  EXPECT_EQ(gui.back_color, C_BLACK);
  EXPECT_EQ(UG_Init(nullptr, canvasPset, 128, 64), UG_RESULT_FAIL);
}

TEST_F(UguiTest, FontsHaveTheirCellsAndCoverEveryCode) {
  for (const FontCase& f : kFonts) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.font->char_width, f.width);
    EXPECT_EQ(f.font->char_height, f.height);
    EXPECT_EQ(f.font->first_char, 0);
    EXPECT_EQ(f.font->last_char, 255);
    UG_FontSelect(f.font);
    for (int code = 0; code < 256; ++code) {
      canvas = MonoImage(128, 64);
      pixelWrites = 0;
      UG_PutChar(static_cast<char>(code), 0, 0, C_WHITE, C_BLACK);
      // The cell lies wholly inside the canvas, so the count is exact: 6 * 8 = 48 writes for the
      // smallest font, for blank codes too.
      EXPECT_EQ(pixelWrites, f.width * f.height) << "code " << code;  // the whole cell
      // Codes 0x21 to 0x7E and 0xA1 to 0xFF must show ink. The space, 0xA0 and the control codes
      // must leave the cell dark although it is fully written.
      const bool printable = (code > 0x20 && code < 0x7F) || code > 0xA0;
      EXPECT_EQ(canvas.litCount() > 0, printable) << "code " << code;
    }
  }
}

TEST_F(UguiTest, DegreeSignIsASmallRingAtTheTopOfTheCell) {
  for (const FontCase& f : kFonts) {
    SCOPED_TRACE(f.name);
    UG_FontSelect(f.font);
    canvas = MonoImage(128, 64);
    UG_PutChar(static_cast<char>(0xA7), 0, 0, C_WHITE, C_BLACK);
    const MonoImage cell = canvas.crop(0, 0, f.width, f.height);
    // The bounds start inside out, so the first lit pixel sets all four. If nothing is lit, right
    // - left is negative and the width check below fails.
    int top = f.height, bottom = -1, left = f.width, right = -1;
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        if (!cell.pixel(x, y)) continue;
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
    }
    EXPECT_LT(bottom, f.height / 2) << cell.toTextArt();  // upper half only
    // A difference of 2 means at least three columns, the least that leaves room for a hole
    // between two sides.
    EXPECT_GE(right - left, 2);
    EXPECT_FALSE(cell.pixel((left + right) / 2, (top + bottom) / 2)) << "hollow:\n"
                                                                     << cell.toTextArt();
  }
}

TEST_F(UguiTest, CharacterCellsAreOpaqueInTheGivenColours) {
  // On a white screen, a background pixel the kit fails to write stays lit and is counted.
  UG_FillScreen(C_WHITE);
  UG_FontSelect(FONT_8X14);
  UG_PutChar(' ', 10, 10, C_WHITE, C_BLACK);
  EXPECT_EQ(canvas.crop(10, 10, 8, 14).litCount(), 0);
  EXPECT_EQ(canvas.litCount(), 128 * 64 - 8 * 14);
  UG_PutChar('A', 10, 10, C_BLACK, C_WHITE);  // inverted: ink dark, cell lit
  const MonoImage inverted = canvas.crop(10, 10, 8, 14);
  UG_PutChar('A', 10, 10, C_WHITE, C_BLACK);
  const MonoImage normal = canvas.crop(10, 10, 8, 14);
  // Swapping the colours swaps lit and dark, so the two counts add up to the cell's 112 pixels
  // however much ink the letter has.
  EXPECT_EQ(inverted.litCount() + normal.litCount(), 8 * 14);
  EXPECT_EQ(gui.fore_color, C_WHITE);  // current colours untouched
  EXPECT_EQ(gui.back_color, C_BLACK);
}

TEST_F(UguiTest, StringsWrapWhenPenPlusWidthPassesTheLastColumn) {
  // (x, font, text) -> where the second character's cell starts
  struct Case {
    int16_t x;
    const FontCase& font;
    // A wrapped character returns to the x where the string began, not to column 0, and goes down
    // by one font height.
    int secondX, secondY;
  };
  const Case cases[] = {
      {112, kFonts[1], 112, 14},  // 120 + 8 = 128 > 127: wraps although it would just fit
      {111, kFonts[1], 119, 0},   // 119 + 8 = 127: stays
      {110, kFonts[0], 116, 0},   // 116 + 6 = 122
      {116, kFonts[0], 116, 8},   // 122 + 6 = 128
      {104, kFonts[2], 104, 20},  // 116 + 12 = 128
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.font.name << " at x=" << c.x);
    canvas = MonoImage(128, 64);
    UG_FontSelect(c.font.font);
    UG_PutString(c.x, 0, "|-");
    // The callback draws only into canvas, so an empty picture is swapped in to receive the
    // expected cells and swapped out again before the comparison.
    MonoImage expected(128, 64);
    // The same two cells drawn one by one where they belong.
    std::swap(canvas, expected);
    UG_PutChar('|', c.x, 0, C_WHITE, C_BLACK);
    UG_PutChar('-', static_cast<int16_t>(c.secondX), static_cast<int16_t>(c.secondY), C_WHITE,
               C_BLACK);
    std::swap(canvas, expected);
    EXPECT_EQ(canvas, expected) << canvas.crop(96, 0, 32, 40).toTextArt();
  }
}

TEST_F(UguiTest, SpacingMovesThePenAndTheWrappedLine) {
  UG_FontSelect(FONT_6X8);
  UG_FontSetHSpace(2);
  UG_FontSetVSpace(3);
  // Each step is 6 + 2 = 8 columns, and the wrapped line starts 8 + 3 = 11 rows lower.
  UG_PutString(100, 0, "||||");  // pens 100, 108, 116; 124 + 6 > 127 wraps to (100, 11)
  MonoImage expected(128, 64);
  std::swap(canvas, expected);
  for (auto [x, y] : {std::pair{100, 0}, {108, 0}, {116, 0}, {100, 11}}) {
    UG_PutChar('|', static_cast<int16_t>(x), static_cast<int16_t>(y), C_WHITE, C_BLACK);
  }
  std::swap(canvas, expected);
  EXPECT_EQ(canvas, expected);
}

TEST_F(UguiTest, FramesAndFillsIncludeBothCornersInAnyOrderAndClip) {
  UG_FillFrame(5, 3, 2, 1, C_WHITE);  // corners given the other way round
  EXPECT_EQ(canvas.crop(0, 0, 8, 5).toTextArt(),
            "........\n..####..\n..####..\n..####..\n........\n");
  canvas = MonoImage(128, 64);
  UG_DrawFrame(1, 1, 5, 4, C_WHITE);
  EXPECT_EQ(canvas.crop(0, 0, 7, 6).toTextArt(),
            ".......\n.#####.\n.#...#.\n.#...#.\n.#####.\n.......\n");
  canvas = MonoImage(128, 64);
  pixelWrites = 0;
  // Rows 60 to 63 remain visible across all 128 columns, which gives 512 pixels.
  UG_FillFrame(-5, 60, 128, 70, C_WHITE);  // partly off the panel: only visible pixels drawn
  EXPECT_EQ(canvas.litCount(), 128 * 4);
  EXPECT_EQ(pixelWrites, 128 * 4);
  pixelWrites = 0;
  UG_DrawFrame(-1, -1, 20, 10, C_WHITE);  // left and top edges off the panel
  // The bottom edge has 21 visible pixels, x 0 to 20, and the right edge 11, y 0 to 10. Their
  // shared corner is written twice, so this count is one more than the distinct pixels.
  EXPECT_EQ(pixelWrites, 21 + 11);
  UG_FillScreen(C_BLACK);
  EXPECT_EQ(canvas.litCount(), 0);
}

TEST_F(UguiTest, LinesJoinTheirEndpoints) {
  UG_DrawLine(0, 0, 6, 3, C_WHITE);  // shallow: one pixel in every column, endpoints included
  EXPECT_TRUE(canvas.pixel(0, 0));
  EXPECT_TRUE(canvas.pixel(6, 3));
  EXPECT_EQ(canvas.litCount(), 7);
  for (int x = 0; x <= 6; ++x)
    EXPECT_EQ(canvas.crop(x, 0, 1, 4).litCount(), 1) << canvas.crop(0, 0, 7, 4).toTextArt();
  canvas = MonoImage(128, 64);
  // A vertical line drawn upwards: rows 5 to 0 with both ends make six pixels.
  UG_DrawLine(2, 5, 2, 0, C_WHITE);
  EXPECT_EQ(canvas.litCount(), 6);
}

TEST_F(UguiTest, UpdateDrawsNothing) {
  UG_Update();
  EXPECT_EQ(pixelWrites, 0);
}

// Golden pictures: every printable character of each font, as a person reviews them.
TEST_F(UguiTest, GoldenFontSheets) {
  for (const FontCase& f : kFonts) {
    SCOPED_TRACE(f.name);
    const int columns = 16;
    // Codes 0x20 to 0xFF fill 14 rows of 16; leaving out two control rows gives 12.
    MonoImage sheet(columns * f.width, 12 * f.height);
    canvas = MonoImage(columns * f.width, f.height);
    // The widest sheet needs 16 * 12 = 192 columns, more than the 128 from set-up, so the kit is
    // initialised again for each font. With one extra column, the last cell's end, 192, is still a
    // valid column index.
    UG_Init(&gui, canvasPset, static_cast<UG_S16>(columns * f.width + 1), f.height);
    UG_FontSelect(f.font);
    int row = 0;
    for (int first = 0x20; first < 0x100; first += columns) {
      // Skipping before the row counter rises keeps the sheet free of gaps.
      if (first == 0x80 || first == 0x90) continue;  // control codes
      canvas = MonoImage(columns * f.width, f.height);
      for (int i = 0; i < columns; ++i) {
        UG_PutChar(static_cast<char>(first + i), static_cast<int16_t>(i * f.width), 0, C_WHITE,
                   C_BLACK);
      }
      for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < columns * f.width; ++x)
          sheet.setPixel(x, row * f.height + y, canvas.pixel(x, y));
      }
      ++row;
    }
    expectGolden(std::string("font_") + f.name, sheet);
  }
}

}  // namespace
}  // namespace tipctl::gui_test
