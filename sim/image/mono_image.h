// A monochrome picture (lit or dark pixels) as panels and bitmaps produce it, with text art.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tipctl::image {

class MonoImage {
 public:
  MonoImage() = default;
  MonoImage(int width, int height);

  // A picture from bytes in the SSD1306 page layout: pixel (x, y) is bit (y % 8) of
  // bytes[x + width * (y / 8)].
  static MonoImage fromPageLayout(const uint8_t* bytes, int width, int height);
  // The inverse of toTextArt: one line per row, '#' lit, anything else dark.
  static MonoImage fromTextArt(const std::string& art);

  int width() const { return width_; }
  int height() const { return height_; }
  // Pixels outside the picture read dark and ignore writes.
  bool pixel(int x, int y) const;
  void setPixel(int x, int y, bool lit);
  int litCount() const;

  // The rectangle [x, x + w) x [y, y + h), clipped to the picture.
  MonoImage crop(int x, int y, int w, int h) const;
  // Mirrored left-right or upside down.
  MonoImage flippedHorizontally() const;
  MonoImage flippedVertically() const;

  // One line per row, '#' for lit and '.' for dark pixels.
  std::string toTextArt() const;

  bool operator==(const MonoImage&) const = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> lit_;  // row-major, 1 = lit
};

}  // namespace tipctl::image
