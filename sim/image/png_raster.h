// The pixels behind the PNG files, shared by both codecs: a picture drawn at a scale in a pair
// of colours, and a grey picture sampled back at the centres of its squares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mono_image.h"
#include "png_file.h"

namespace tipctl::image {

// Row-major 8-bit RGB, (width * scale) x (height * scale) pixels.
std::vector<uint8_t> styledRgb(const MonoImage& picture, const PngStyle& style);

// The picture behind row-major 8-bit grey pixels drawn at scale: a pixel is lit when the centre
// of its square is at least mid-grey. nullopt (and why, under path) if the size does not fit.
std::optional<MonoImage> sampleGray(const std::vector<uint8_t>& gray, int width, int height,
                                    int scale, const std::string& path, std::string* error);

}  // namespace tipctl::image
