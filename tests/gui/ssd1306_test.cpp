// The display driver: pixels in the page-format buffer, the exact bus traffic of commands,
// refreshes, contrast and init, bitmaps, and the panel model's picture of it all.
#include <gtest/gtest.h>

#include <vector>

#include "gui_fixture.h"
#include "ssd1306.h"
#include "world/ssd1306_panel.h"

namespace tipctl::gui_test {
namespace {

using image::MonoImage;

class Ssd1306Test : public GuiTest {
 protected:
  // The frame buffer as the next refresh sends it.
  std::vector<uint8_t> frame() {
    bus().clear();
    update_display();
    return bus().data();
  }
};

TEST_F(Ssd1306Test, PsetSetsAndClearsExactlyOneBit) {
  struct Case {
    int16_t x, y;
    UG_COLOR colour;
    size_t byte;
    uint8_t expected;  // that byte afterwards, starting from `before`
    uint8_t before;
  };
  const Case cases[] = {
      {127, 63, C_WHITE, 1023, 0x80, 0x00},
      {0, 0, C_WHITE, 0, 0x01, 0x00},
      {5, 9, C_BLACK, 133, 0xFD, 0xFF},
      {5, 9, 0x000001, 133, 0x02, 0x00},  // any non-zero colour lights
      {64, 31, 0x123456, 64 + 3 * 128, 0x80, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pset(" << c.x << ", " << c.y << ")");
    for (int bit = 0; bit < 8; ++bit) {
      const int16_t x = static_cast<int16_t>(c.byte % 128);
      const int16_t y = static_cast<int16_t>(c.byte / 128 * 8 + bit);
      pset(x, y, (c.before >> bit) & 1 ? C_WHITE : C_BLACK);
    }
    pset(c.x, c.y, c.colour);
    const std::vector<uint8_t> bytes = frame();
    ASSERT_EQ(bytes.size(), SSD1306_BUFFER_SIZE);
    EXPECT_EQ(bytes[c.byte], c.expected);
  }
}

TEST_F(Ssd1306Test, PixelsOutsideThePanelChangeNothing) {
  const std::vector<uint8_t> before = frame();
  for (auto [x, y] : {std::pair{128, 0}, {0, 64}, {-1, 0}, {0, -1}, {-32768, 32767}}) {
    pset(static_cast<int16_t>(x), static_cast<int16_t>(y), C_WHITE);
  }
  EXPECT_EQ(frame(), before);
}

TEST_F(Ssd1306Test, CommandsAndDataFrameEachTransferWithChipSelect) {
  write_cmd(0xA5);
  EXPECT_EQ(bus().log, (std::vector<std::string>{"CS1", "DC0", "CS0", "TX1", "CS1"}));
  ASSERT_EQ(bus().bytes.size(), 1u);
  EXPECT_FALSE(bus().bytes[0].dcHigh);
  EXPECT_FALSE(bus().bytes[0].csHigh);

  bus().clear();
  uint8_t row[SSD1306_WIDTH] = {};
  row[127] = 0x42;
  write_data(row);
  EXPECT_EQ(bus().log, (std::vector<std::string>{"CS1", "DC1", "CS0", "TX128", "CS1"}));
  EXPECT_EQ(bus().data().size(), 128u);
  EXPECT_EQ(bus().data().back(), 0x42);
  EXPECT_EQ(bus().timeouts, std::vector<uint32_t>{1000});
}

TEST_F(Ssd1306Test, RefreshSendsAllEightPagesEvenWhenBlank) {
  update_display();
  std::vector<std::string> expected;
  std::vector<uint8_t> commands;
  for (int page = 0; page < 8; ++page) {
    for (int i = 0; i < 3; ++i)
      expected.insert(expected.end(), {"CS1", "DC0", "CS0", "TX1", "CS1"});
    expected.insert(expected.end(), {"CS1", "DC1", "CS0", "TX128", "CS1"});
    commands.insert(commands.end(), {static_cast<uint8_t>(0xB0 + page), 0x00, 0x10});
  }
  EXPECT_EQ(bus().log, expected);
  EXPECT_EQ(bus().commands(), commands);
  EXPECT_EQ(bus().data(), std::vector<uint8_t>(1024, 0));
}

TEST(Ssd1306Init, ResetsThenSendsTheInitSequenceOneCommandPerTransfer) {
  SPI_HandleTypeDef spi{};
  ssd1306_init(&spi);
  const std::vector<std::string> reset(bus().log.begin(), bus().log.begin() + 4);
  EXPECT_EQ(reset, (std::vector<std::string>{"RST0", "D100", "RST1", "D100"}));
  const std::vector<uint8_t> sequence = {0xAE, 0xD5, 0x80, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0x8D,
                                         0x14, 0x20, 0x02, 0xA1, 0xC8, 0xDA, 0x12, 0x81, 0xCF,
                                         0xD9, 0x22, 0xDB, 0x30, 0xA4, 0xA6, 0xAF};
  EXPECT_EQ(bus().commands(), sequence);
  EXPECT_EQ(bus().log.size(), 4 + 5 * sequence.size());
  EXPECT_TRUE(bus().data().empty());  // the frame goes out with the first refresh
  EXPECT_EQ(getContrast(), 207);
}

TEST_F(Ssd1306Test, ContrastIsSentAsTwoCommandsAndRemembered) {
  EXPECT_EQ(getContrast(), 207);
  setContrast(40);
  EXPECT_EQ(bus().commands(), (std::vector<uint8_t>{0x81, 0x28}));
  EXPECT_TRUE(bus().data().empty());
  EXPECT_EQ(getContrast(), 40);
  EXPECT_EQ(bus().panel.contrast(), 40);
}

TEST_F(Ssd1306Test, BitmapIsOpaqueAndReadsOnlyItsOwnBytes) {
  UG_FillScreen(C_WHITE);
  // Exactly 16 bytes on the heap, so that a read past them is caught by the sanitizer build.
  std::vector<uint8_t> icon(16, 0x00);
  icon[3] = 0xC0;
  UG_BMP bmp{icon.data(), 8, 16, 8, 2};
  UG_DrawBMP(0, 0, &bmp);
  const MonoImage picture = panelPicture();
  for (int y = 0; y < 16; ++y) EXPECT_EQ(picture.pixel(3, y), y == 6 || y == 7) << "y=" << y;
  EXPECT_EQ(picture.crop(0, 0, 8, 16).litCount(), 2);
  EXPECT_TRUE(picture.pixel(8, 0));   // right of the bitmap: untouched
  EXPECT_TRUE(picture.pixel(0, 16));  // below it: untouched
}

TEST_F(Ssd1306Test, BitmapLandsAtItsPositionInPageLayout) {
  // A 3x10 bitmap: column 0 full height, column 2 only row 9 (bit 1 of the second band).
  uint8_t bytes[6] = {0xFF, 0x00, 0x00, 0x03, 0x00, 0x02};
  UG_BMP bmp{bytes, 3, 10, 8, 2};
  UG_DrawBMP(100, 50, &bmp);
  const MonoImage picture = panelPicture();
  EXPECT_EQ(picture.crop(100, 50, 3, 10).toTextArt(),
            "#..\n#..\n#..\n#..\n#..\n#..\n#..\n#..\n#..\n#.#\n");
  EXPECT_EQ(picture.litCount(), 11);
}

TEST_F(Ssd1306Test, BitmapWithoutDataDrawsNothing) {
  UG_FillFrame(10, 10, 20, 20, C_WHITE);
  const std::vector<uint8_t> before = frame();
  UG_BMP bmp{nullptr, 8, 16, 8, 2};
  UG_DrawBMP(0, 0, &bmp);
  EXPECT_EQ(frame(), before);
}

// A picture no symmetry maps onto itself: an 'F' and a dot in one corner.
void drawAsymmetricPattern() {
  UG_FillScreen(C_BLACK);
  UG_FillFrame(10, 5, 13, 50, C_WHITE);
  UG_FillFrame(10, 5, 40, 8, C_WHITE);
  UG_FillFrame(10, 25, 30, 28, C_WHITE);
  UG_DrawPixel(127, 63, C_WHITE);
}

TEST_F(Ssd1306Test, PanelShowsTheFrameBufferUprightAfterInitAndRefresh) {
  drawAsymmetricPattern();
  const std::vector<uint8_t> bytes = frame();
  const MonoImage expected = MonoImage::fromPageLayout(bytes.data(), 128, 64);
  const MonoImage shown = bus().panel.picture();
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(shown.pixel(127, 63));
  EXPECT_TRUE(bus().panel.displayOn());
  EXPECT_EQ(bus().panel.unknownCommands(), 0u);
}

// Replays the driver's init sequence into a fresh panel with one command changed, then the
// frame, and returns the picture: a wrong command must show a wrong picture.
MonoImage pictureWithInit(const std::vector<uint8_t>& init,
                          const std::vector<SpiByte>& frameBytes) {
  world::Ssd1306Panel panel;
  for (uint8_t command : init) panel.onSpiByte(command, false, false);
  for (const SpiByte& b : frameBytes) panel.onSpiByte(b.value, b.dcHigh, b.csHigh);
  return panel.picture();
}

TEST(Ssd1306Panel, NoticesAWrongInitSequence) {
  SPI_HandleTypeDef spi{};
  ssd1306_init(&spi);
  const std::vector<uint8_t> init = bus().commands();
  UG_GUI gui{};
  UG_Init(&gui, pset, 128, 64);
  drawAsymmetricPattern();
  bus().clear();
  update_display();
  const std::vector<SpiByte> frameBytes = bus().bytes;
  const MonoImage upright = pictureWithInit(init, frameBytes);
  ASSERT_EQ(upright, bus().panel.picture());

  auto replaced = [&](uint8_t from, std::vector<uint8_t> to) {
    std::vector<uint8_t> changed;
    for (uint8_t c : init) {
      if (c == from) {
        changed.insert(changed.end(), to.begin(), to.end());
      } else {
        changed.push_back(c);
      }
    }
    return pictureWithInit(changed, frameBytes);
  };
  EXPECT_EQ(replaced(0xA1, {}), upright.flippedHorizontally()) << "without segment re-map";
  EXPECT_EQ(replaced(0xC8, {}), upright.flippedVertically()) << "without COM re-map";
  EXPECT_EQ(replaced(0xAF, {}).litCount(), 0) << "display never switched on";
  EXPECT_EQ(replaced(0x14, {0x10}).litCount(), 0) << "charge pump off";
  EXPECT_NE(replaced(0x12, {0x02}), upright) << "sequential COM pins";
  EXPECT_EQ(replaced(0xA6, {0xA7}).litCount(), 128 * 64 - upright.litCount()) << "inverse video";
  EXPECT_NE(replaced(0x40, {0x48}), upright) << "start line 8";
}

TEST(Ssd1306Panel, SelectsBytesByChipSelectAndFollowsTheAddressingModes) {
  world::Ssd1306Panel panel;
  panel.onSpiByte(0xB3, false, true);  // not selected: ignored
  EXPECT_EQ(panel.page(), 0);
  panel.onSpiByte(0xB3, false, false);
  panel.onSpiByte(0x05, false, false);
  panel.onSpiByte(0x17, false, false);
  EXPECT_EQ(panel.page(), 3);
  EXPECT_EQ(panel.column(), 0x75);
  panel.onSpiByte(0xAA, true, false);
  EXPECT_EQ(panel.ram()[0x75 + 3 * 128], 0xAA);
  EXPECT_EQ(panel.column(), 0x76);

  // Horizontal addressing inside a window: columns 126..127, pages 6..7, wrapping to its start.
  for (uint8_t b : {0x20, 0x00, 0x21, 126, 127, 0x22, 6, 7}) panel.onSpiByte(b, false, false);
  for (uint8_t b : {1, 2, 3, 4, 5}) panel.onSpiByte(b, true, false);
  EXPECT_EQ(panel.ram()[126 + 6 * 128], 5);  // fifth byte wrapped back to the window's start
  EXPECT_EQ(panel.ram()[127 + 6 * 128], 2);
  EXPECT_EQ(panel.ram()[126 + 7 * 128], 3);
  EXPECT_EQ(panel.ram()[127 + 7 * 128], 4);
  EXPECT_EQ(panel.dataBytes(), 6u);
  panel.onSpiByte(0xFF, false, false);  // not a command
  EXPECT_EQ(panel.unknownCommands(), 1u);
}

}  // namespace
}  // namespace tipctl::gui_test
