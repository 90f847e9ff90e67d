// Reading the panel as a person does: whether a text in one of the station's fonts stands at a
// place, white on black or inverted.
#pragma once

#include <string>

#include "image/mono_image.h"
#include "ugui.h"

namespace tipctl::screens_test {

// The cells of text in font, lit where the glyphs are (inverted: dark where they are).
image::MonoImage renderText(const UG_FONT* font, const std::string& text, bool inverted = false);

// True when the picture shows text with its first cell's top-left corner at (x, y); the cells'
// bottom row is not compared, so a selection frame around the text does not hide it.
bool showsText(const image::MonoImage& picture, int x, int y, const UG_FONT* font,
               const std::string& text, bool inverted = false);

}  // namespace tipctl::screens_test
