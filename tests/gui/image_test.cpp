// Monochrome pictures: page layout decoding, text art and PNG round trips.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "image/mono_image.h"
#include "image/png_file.h"

using tipctl::image::MonoImage;
using tipctl::image::PngStyle;

TEST(MonoImage, PageLayoutPutsBitZeroOnTopOfEachBand) {
  // 3 columns, 16 rows: byte 1 (column 1, first band) = 0x81, byte 5 (column 2, second band) =
  // 0x02.
  const uint8_t bytes[6] = {0x00, 0x81, 0x00, 0x00, 0x00, 0x02};
  // The byte for a column is column + band * width, so byte 5 is column 2 of band 1 (2 + 1 * 3).
  // Bits 0 and 7 of 0x81 light rows 0 and 7, and bit 1 of 0x02 lights row 8 + 1 = 9. The lit count
  // then proves that no other pixel was set.
  const MonoImage picture = MonoImage::fromPageLayout(bytes, 3, 16);
  EXPECT_TRUE(picture.pixel(1, 0));
  EXPECT_TRUE(picture.pixel(1, 7));
  EXPECT_TRUE(picture.pixel(2, 9));
  EXPECT_EQ(picture.litCount(), 3);
}

TEST(MonoImage, TextArtRoundTripsAndFlips) {
  const std::string art = "#..\n.#.\n..#\n##.\n";
  const MonoImage picture = MonoImage::fromTextArt(art);
  EXPECT_EQ(picture.width(), 3);
  EXPECT_EQ(picture.height(), 4);
  EXPECT_EQ(picture.toTextArt(), art);
  EXPECT_EQ(picture.flippedHorizontally().toTextArt(), "..#\n.#.\n#..\n.##\n");
  EXPECT_EQ(picture.flippedVertically().toTextArt(), "##.\n..#\n.#.\n#..\n");
  // The crop asks for 5 columns, but only 2 remain to the right of column 1, so the result is cut
  // to 2x2 and not padded.
  EXPECT_EQ(picture.crop(1, 1, 5, 2).toTextArt(), "#.\n.#\n");
}

TEST(PngFile, WritesAndReadsBackAtEveryStyle) {
  const MonoImage picture = MonoImage::fromTextArt("#.#.\n.##.\n....\n");
  const auto dir = std::filesystem::temp_directory_path();
  // The scale has to be passed again when reading. It is also part of the file name, next to the
  // process id, so that styles and parallel test runs do not overwrite each other's files.
  for (const PngStyle& style : {PngStyle{}, PngStyle::whiteOnBlack(3), PngStyle::panel(4)}) {
    const std::string path = (dir / ("tipctl_image_test_" + std::to_string(getpid()) + "_" +
                                     std::to_string(style.scale) + ".png"));
    std::string error;
    ASSERT_TRUE(tipctl::image::writePng(picture, path, style, &error)) << error;
    const auto back = tipctl::image::readPng(path, style.scale, &error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(*back, picture);
    std::filesystem::remove(path);
  }
}

TEST(PngFile, ReportsUnreadableFilesAndBadScales) {
  std::string error;
  EXPECT_FALSE(tipctl::image::readPng("/nonexistent/tipctl.png", 1, &error).has_value());
  EXPECT_FALSE(error.empty());
  const std::string path = std::filesystem::temp_directory_path() /
                           ("tipctl_image_test_odd_" + std::to_string(getpid()) + ".png");
  // A picture of odd size must be refused when read at scale 2, as its sides do not divide into
  // whole 2-pixel blocks.
  ASSERT_TRUE(tipctl::image::writePng(MonoImage(5, 5), path));
  EXPECT_FALSE(tipctl::image::readPng(path, 2, &error).has_value());
  // A picture without pixels cannot be written either.
  EXPECT_FALSE(tipctl::image::writePng(MonoImage(), path, {}, &error));
  std::filesystem::remove(path);
}
