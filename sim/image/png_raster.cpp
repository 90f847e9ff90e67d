// Scaling and sampling of the pixels both PNG codecs store.
#include "png_raster.h"

namespace tipctl::image {

// Needs style.scale of at least 1, which both writers check first.
std::vector<uint8_t> styledRgb(const MonoImage& picture, const PngStyle& style) {
  const int width = picture.width() * style.scale;
  const int height = picture.height() * style.scale;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division maps each run of scale output pixels to one picture pixel: at scale 4, x
      // = 8 to 11 all read pixel 2.
      const Rgb& c = picture.pixel(x / style.scale, y / style.scale) ? style.lit : style.dark;
      uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
    }
  }
  return rgb;
}

std::optional<MonoImage> sampleGray(const std::vector<uint8_t>& gray, int width, int height,
                                    int scale, const std::string& path, std::string* error) {
  // Testing scale first keeps the remainders from dividing by zero.
  if (scale < 1 || width % scale != 0 || height % scale != 0) {
    if (error) *error = path + ": size is not a multiple of the scale";
    return std::nullopt;
  }
  MonoImage picture(width / scale, height / scale);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      // At scale 4, pixel 2 covers columns 8 to 11 and is sampled at 10; at scale 1 the offset is
      // 0.
      const int cx = x * scale + scale / 2;
      const int cy = y * scale + scale / 2;
      picture.setPixel(x, y, gray[static_cast<size_t>(cy) * width + cx] >= 128);
    }
  }
  return picture;
}

}  // namespace tipctl::image
