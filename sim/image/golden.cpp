// Golden-picture comparison against committed reference PNGs, with on-purpose regeneration.
#include "golden.h"

#include <cstdlib>
#include <filesystem>

#include "png_file.h"

namespace tipctl::image {

// A picture passes when its size and pixels equal the stored reference; a missing or unreadable
// reference fails and is not created. When the environment asks for regeneration,
// compareWithGolden() writes the picture instead of comparing it, so such a run passes whenever
// the write succeeds.
bool regeneratingGoldens() {
  const char* flag = std::getenv("TIPCTL_REGENERATE_GOLDEN");
  return flag != nullptr && flag[0] != '\0' && std::string(flag) != "0";
}

GoldenResult compareWithGolden(const MonoImage& picture, const std::string& referencePath) {
  GoldenResult result;
  if (regeneratingGoldens()) {
    std::string error;
    std::filesystem::create_directories(std::filesystem::path(referencePath).parent_path());
    result.ok = writePng(picture, referencePath, PngStyle{}, &error);
    result.regenerated = result.ok;
    result.message = result.ok ? "regenerated " + referencePath : error;
    return result;
  }
  std::string error;
  const auto reference = readPng(referencePath, 1, &error);
  if (reference && *reference == picture) {
    result.ok = true;
    return result;
  }
  // Only the stem is kept: goldens/menu.png gives menu.actual.png in the working directory.
  // References in different directories need distinct file names for their actual pictures to be
  // kept apart.
  const std::string name = std::filesystem::path(referencePath).stem().string();
  const std::string actualPath = name + ".actual.png";
  writePng(picture, actualPath, PngStyle::whiteOnBlack(4));
  result.message =
      (reference ? "picture differs from " + referencePath : "no reference: " + error) +
      "\nactual picture written to " + (std::filesystem::current_path() / actualPath).string() +
      "\n(regenerate on purpose with TIPCTL_REGENERATE_GOLDEN=1)\nactual:\n" + picture.toTextArt() +
      (reference ? "reference:\n" + reference->toTextArt() : std::string());
  return result;
}

}  // namespace tipctl::image
