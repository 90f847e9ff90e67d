// A monochrome picture (lit or dark pixels) as panels and bitmaps produce it, with text art.
#include "mono_image.h"

#include <algorithm>
#include <sstream>

namespace tipctl::image {

// Pixels are stored one byte each, row by row, and the conversions and transforms reach them
// through the bounds-checked pixel() and setPixel(). Crops and flips build a new picture and leave
// the source unchanged. litCount() sums the bytes directly, which works because setPixel() stores
// only 0 or 1.
MonoImage::MonoImage(int width, int height)
    : width_(width), height_(height), lit_(static_cast<size_t>(width) * height, 0) {}

MonoImage MonoImage::fromPageLayout(const uint8_t* bytes, int width, int height) {
  MonoImage picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With width 128, pixel (5, 10) is bit 2 of byte 133. The caller must supply width bytes for
      // each started group of eight rows.
      picture.setPixel(x, y, (bytes[x + width * (y / 8)] >> (y % 8)) & 1u);
    }
  }
  return picture;
}

MonoImage MonoImage::fromTextArt(const std::string& art) {
  std::vector<std::string> rows;
  std::istringstream in(art);
  for (std::string row; std::getline(in, row);) {
    // Art with CRLF line ends would otherwise come out one column too wide.
    if (!row.empty() && row.back() == '\r') row.pop_back();
    rows.push_back(row);
  }
  size_t width = 0;
  // The longest row sets the width, and shorter rows stay dark on the right. Empty art gives a 0
  // by 0 picture.
  for (const auto& row : rows) width = std::max(width, row.size());
  MonoImage picture(static_cast<int>(width), static_cast<int>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      picture.setPixel(static_cast<int>(x), static_cast<int>(y), rows[y][x] == '#');
    }
  }
  return picture;
}

bool MonoImage::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return lit_[static_cast<size_t>(y) * width_ + x] != 0;
}

void MonoImage::setPixel(int x, int y, bool lit) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  lit_[static_cast<size_t>(y) * width_ + x] = lit ? 1 : 0;
}

int MonoImage::litCount() const {
  int count = 0;
  for (uint8_t p : lit_) count += p;
  return count;
}

MonoImage MonoImage::crop(int x, int y, int w, int h) const {
  // Clipping moves the origin: crop(-2, 0, 5, 3) on a picture 4 wide keeps columns 0 to 2, and
  // column 0 lands at column 0 of the result, not 2.
  const int x0 = std::max(0, x);
  const int y0 = std::max(0, y);
  const int x1 = std::min(width_, x + w);
  const int y1 = std::min(height_, y + h);
  // A rectangle wholly outside gives a negative extent, which becomes 0.
  MonoImage part(std::max(0, x1 - x0), std::max(0, y1 - y0));
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) part.setPixel(px - x0, py - y0, pixel(px, py));
  }
  return part;
}

MonoImage MonoImage::flippedHorizontally() const {
  MonoImage mirrored(width_, height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) mirrored.setPixel(width_ - 1 - x, y, pixel(x, y));
  }
  return mirrored;
}

MonoImage MonoImage::flippedVertically() const {
  MonoImage mirrored(width_, height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) mirrored.setPixel(x, height_ - 1 - y, pixel(x, y));
  }
  return mirrored;
}

std::string MonoImage::toTextArt() const {
  std::string art;
  // The extra column is the newline that ends each row.
  art.reserve(static_cast<size_t>(width_ + 1) * height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) art += pixel(x, y) ? '#' : '.';
    art += '\n';
  }
  return art;
}

}  // namespace tipctl::image
