// Writes monochrome pictures as PNG files and reads them back, through libpng's simplified API.
#include "png_file.h"

#include <png.h>

#include <vector>

namespace tipctl::image {

namespace {

void setError(std::string* error, const std::string& message) {
  if (error) *error = message;
}

}  // namespace

bool writePng(const MonoImage& picture, const std::string& path, const PngStyle& style,
              std::string* error) {
  if (style.scale < 1 || picture.width() < 1 || picture.height() < 1) {
    setError(error, "empty picture or scale below 1");
    return false;
  }
  const int width = picture.width() * style.scale;
  const int height = picture.height() * style.scale;
  std::vector<png_byte> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb& c = picture.pixel(x / style.scale, y / style.scale) ? style.lit : style.dark;
      png_byte* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    setError(error, path + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  return true;
}

std::optional<MonoImage> readPng(const std::string& path, int scale, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    setError(error, path + ": " + image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> gray(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr)) {
    setError(error, path + ": " + image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  if (scale < 1 || width % scale != 0 || height % scale != 0) {
    setError(error, path + ": size is not a multiple of the scale");
    return std::nullopt;
  }
  MonoImage picture(width / scale, height / scale);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const int cx = x * scale + scale / 2;
      const int cy = y * scale + scale / 2;
      picture.setPixel(x, y, gray[static_cast<size_t>(cy) * width + cx] >= 128);
    }
  }
  return picture;
}

}  // namespace tipctl::image
