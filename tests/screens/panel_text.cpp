// Reading the panel as a person does: texts rendered from the station's own font tables.
#include "panel_text.h"

namespace tipctl::screens_test {

static bool glyphBit(const UG_FONT* font, unsigned char code, int x, int y) {
  if (code < font->first_char || code > font->last_char) return false;
  const UG_U8* glyph = font->glyphs + (code - font->first_char) * font->bytes_per_char;
  const int bit = y * font->char_width + x;
  return (glyph[bit / 8] >> (7 - bit % 8)) & 1;
}

image::MonoImage renderText(const UG_FONT* font, const std::string& text, bool inverted) {
  image::MonoImage out(font->char_width * static_cast<int>(text.size()), font->char_height);
  for (size_t i = 0; i < text.size(); i++) {
    for (int y = 0; y < font->char_height; y++) {
      for (int x = 0; x < font->char_width; x++) {
        const bool ink = glyphBit(font, static_cast<unsigned char>(text[i]), x, y);
        out.setPixel(static_cast<int>(i) * font->char_width + x, y, ink != inverted);
      }
    }
  }
  return out;
}

bool showsText(const image::MonoImage& picture, int x, int y, const UG_FONT* font,
               const std::string& text, bool inverted) {
  const image::MonoImage expected = renderText(font, text, inverted);
  // A selection frame runs along the cells' bottom row; the rows above decide.
  const int rows = expected.height() - 1;
  return picture.crop(x, y, expected.width(), rows) == expected.crop(0, 0, expected.width(), rows);
}

}  // namespace tipctl::screens_test
