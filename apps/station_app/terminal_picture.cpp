// Block-character rendering of monochrome pictures.
#include "terminal_picture.h"

namespace tipctl::app {

// Turns a monochrome picture into terminal text, one string per text row, by walking it in cells
// of 1 x 2 or 2 x 4 pixels. The three functions share no state and differ in how a cell becomes
// characters: a lookup among four glyphs, dot bits collected into a braille code point, or a plain
// test for light. A picture of zero height gives an empty list.
std::vector<std::string> halfBlockRows(const image::MonoImage& picture) {
  static const char* const cells[4] = {" ", "\u2580", "\u2584", "\u2588"};  // by lower*2+upper
  std::vector<std::string> rows;
  for (int y = 0; y < picture.height(); y += 2) {
    std::string row;
    for (int x = 0; x < picture.width(); ++x) {
      // The index stays within the table as long as a pixel counts as 0 or 1: upper alone gives 1,
      // lower alone 2, both 3.
      row += cells[picture.pixel(x, y) + 2 * picture.pixel(x, y + 1)];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> brailleRows(const image::MonoImage& picture) {
  // Dot bits of a braille cell, by row (0..3) and column (0..1).
  static constexpr unsigned kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  constexpr unsigned kBrailleBlank = 0x2800;
  std::vector<std::string> rows;
  for (int y = 0; y < picture.height(); y += 4) {
    std::string row;
    for (int x = 0; x < picture.width(); x += 2) {
      unsigned code = kBrailleBlank;
      for (int dy = 0; dy < 4; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          // Each lit pixel sets its own bit. Top left and bottom right lit give 0x2800 | 0x01 |
          // 0x80 = 0x2881, sent below as the bytes E2 A2 81.
          if (picture.pixel(x + dx, y + dy)) code |= kDot[dy][dx];
        }
      }
      if (code == kBrailleBlank) {  // a plain space: some fonts draw the blank pattern's dots
        row += ' ';
        continue;
      }
      // U+2801..U+28FF in UTF-8: three bytes.
      row += static_cast<char>(0xE0 | (code >> 12));
      row += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      row += static_cast<char>(0x80 | (code & 0x3F));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> asciiRows(const image::MonoImage& picture) {
  std::vector<std::string> rows;
  for (int y = 0; y < picture.height(); y += 4) {
    std::string row;
    for (int x = 0; x < picture.width(); x += 2) {
      bool lit = false;
      for (int dy = 0; dy < 4; ++dy) {
        lit = lit || picture.pixel(x, y + dy) || picture.pixel(x + 1, y + dy);
      }
      row += lit ? '#' : ' ';
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tipctl::app
