// Writes monochrome pictures as PNG files (scaled, in a chosen pair of colours) and reads them
// back, for people to look at and for golden-picture tests.
#pragma once

#include <optional>
#include <string>

#include "mono_image.h"

namespace tipctl::image {

struct Rgb {
  uint8_t r, g, b;
};

struct PngStyle {
  int scale = 1;  // each pixel becomes a scale x scale square
  Rgb lit{255, 255, 255};
  Rgb dark{0, 0, 0};

  static PngStyle whiteOnBlack(int scale = 4) { return {scale, {255, 255, 255}, {0, 0, 0}}; }
  // The look of a typical white-blue OLED module: lit pixels pale blue on a near-black glass.
  static PngStyle panel(int scale = 4) { return {scale, {170, 225, 255}, {12, 16, 22}}; }
};

// Writes picture to path as an 8-bit RGB PNG. On failure returns false and, if error is given,
// says why.
bool writePng(const MonoImage& picture, const std::string& path, const PngStyle& style = {},
              std::string* error = nullptr);

// Reads a PNG written at the given scale: a pixel is lit when the centre of its square is
// brighter than mid-grey. The file's size must be a multiple of scale.
std::optional<MonoImage> readPng(const std::string& path, int scale = 1,
                                 std::string* error = nullptr);

}  // namespace tipctl::image
