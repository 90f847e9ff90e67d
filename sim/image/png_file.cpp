// Writes monochrome pictures as PNG files and reads them back, through libpng's simplified API.
#include "png_file.h"

#include <png.h>

#include <vector>

#include "png_raster.h"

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
  // The buffer is already scaled, so libpng gets one RGB triple per output pixel: a 128 x 64
  // picture at scale 4 is written as 512 x 256.
  std::vector<uint8_t> rgb = styledRgb(picture, style);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width() * style.scale);
  image.height = static_cast<png_uint_32>(picture.height() * style.scale);
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng that the rows are packed without padding, which is how
  // styledRgb lays them out.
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
  // Reading takes two steps: this one parses the header and fills in width and height, and
  // png_image_finish_read decodes the pixels.
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    setError(error, path + ": " + image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  // Asking for grey makes libpng convert colour files. It has to be set before PNG_IMAGE_SIZE,
  // which works out the buffer size from the format.
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> gray(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr)) {
    setError(error, path + ": " + image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  return sampleGray(gray, static_cast<int>(image.width), static_cast<int>(image.height), scale,
                    path, error);
}

}  // namespace tipctl::image
