// Block-character rendering of monochrome pictures.
#include "terminal_picture.h"

#include <algorithm>

namespace tipctl::app {

std::vector<std::string> halfBlockRows(const image::MonoImage& picture) {
  static const char* const cells[4] = {" ", "\u2580", "\u2584", "\u2588"};  // by lower*2+upper
  std::vector<std::string> rows;
  for (int y = 0; y < picture.height(); y += 2) {
    std::string row;
    for (int x = 0; x < picture.width(); ++x) {
      row += cells[picture.pixel(x, y) + 2 * picture.pixel(x, y + 1)];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> quadrantRows(const image::MonoImage& picture) {
  // By upper left + 2 * upper right + 4 * lower left + 8 * lower right.
  static const char* const cells[16] = {" ",      "\u2598", "\u259D", "\u2580", "\u2596", "\u258C",
                                        "\u259E", "\u259B", "\u2597", "\u259A", "\u2590", "\u259C",
                                        "\u2584", "\u2599", "\u259F", "\u2588"};
  std::vector<std::string> rows;
  for (int y = 0; y < picture.height(); y += 2) {
    std::string row;
    for (int x = 0; x < picture.width(); x += 2) {
      row += cells[picture.pixel(x, y) + 2 * picture.pixel(x + 1, y) + 4 * picture.pixel(x, y + 1) +
                   8 * picture.pixel(x + 1, y + 1)];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

constexpr int kCellWidth = 2, kCellHeight = 4;

// The braille character of the cell at (x, y) whose dots are the pixels for which dot() holds.
template <typename Dot>
std::string brailleCell(int x, int y, Dot dot) {
  // Dot bits of a braille cell, by row (0..3) and column (0..1).
  static constexpr unsigned kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  constexpr unsigned kBrailleBlank = 0x2800;
  unsigned code = kBrailleBlank;
  for (int dy = 0; dy < kCellHeight; ++dy) {
    for (int dx = 0; dx < kCellWidth; ++dx) {
      if (dot(x + dx, y + dy)) code |= kDot[dy][dx];
    }
  }
  if (code == kBrailleBlank) return " ";  // a plain space: some fonts draw the blank's dots
  // U+2801..U+28FF in UTF-8: three bytes.
  return {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

// Pixels inside lit areas: most of the square around them is lit. Strokes of normal text,
// even the large digits, light well under the threshold; an inverted field lights most of it.
class LitAreas {
 public:
  explicit LitAreas(const image::MonoImage& p) : w_(p.width()), h_(p.height()) {
    sums_.assign(static_cast<size_t>((w_ + 1) * (h_ + 1)), 0);
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        at(x + 1, y + 1) = p.pixel(x, y) + at(x, y + 1) + at(x + 1, y) - at(x, y);
      }
    }
  }
  bool contains(int x, int y) const {
    constexpr int kRadius = 4;
    constexpr double kLitShare = 0.6;
    const int x0 = std::max(0, x - kRadius), x1 = std::min(w_, x + kRadius + 1);
    const int y0 = std::max(0, y - kRadius), y1 = std::min(h_, y + kRadius + 1);
    const int lit = at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
    return lit > kLitShare * (x1 - x0) * (y1 - y0);  // the square as far as the picture goes
  }

 private:
  int& at(int x, int y) { return sums_[static_cast<size_t>(y * (w_ + 1) + x)]; }
  int at(int x, int y) const { return sums_[static_cast<size_t>(y * (w_ + 1) + x)]; }
  int w_, h_;
  std::vector<int> sums_;  // lit pixels above and left of each corner
};

}  // namespace

std::vector<std::string> brailleRows(const image::MonoImage& picture) {
  std::vector<std::string> rows;
  auto lit = [&](int x, int y) { return picture.pixel(x, y); };
  for (int y = 0; y < picture.height(); y += kCellHeight) {
    std::string row;
    for (int x = 0; x < picture.width(); x += kCellWidth) row += brailleCell(x, y, lit);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<CellRow> brailleCells(const image::MonoImage& picture) {
  const LitAreas areas(picture);
  std::vector<CellRow> rows;
  for (int y = 0; y < picture.height(); y += kCellHeight) {
    CellRow row;
    for (int x = 0; x < picture.width(); x += kCellWidth) {
      int inside = 0;
      for (int dy = 0; dy < kCellHeight; ++dy) {
        for (int dx = 0; dx < kCellWidth; ++dx) inside += areas.contains(x + dx, y + dy);
      }
      const bool reversed = 2 * inside > kCellWidth * kCellHeight;
      row.cells.push_back(
          brailleCell(x, y, [&](int px, int py) { return picture.pixel(px, py) != reversed; }));
      row.reversed.push_back(reversed);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> asciiRows(const image::MonoImage& picture, int cellHeight) {
  std::vector<std::string> rows;
  for (int y = 0; y < picture.height(); y += cellHeight) {
    std::string row;
    for (int x = 0; x < picture.width(); x += 2) {
      bool lit = false;
      for (int dy = 0; dy < cellHeight; ++dy) {
        lit = lit || picture.pixel(x, y + dy) || picture.pixel(x + 1, y + dy);
      }
      row += lit ? '#' : ' ';
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tipctl::app
