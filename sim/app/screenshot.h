// Screenshots of the interactive mode: the panel as a PNG, and beside it the status pane as
// one picture (drawn with ImageMagick's convert when it is installed).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "image/mono_image.h"

namespace tipctl::app {

struct ScreenshotFiles {
  std::filesystem::path panel;       // empty if it could not be written
  std::filesystem::path withStatus;  // empty if convert is missing or failed
  std::string error;
};

// Writes dir/screenshot-NNN.png (the first free NNN) and dir/screenshot-NNN-status.png.
ScreenshotFiles saveScreenshot(const image::MonoImage& panel,
                               const std::vector<std::string>& statusLines,
                               const std::filesystem::path& dir);

// Text as convert's label: takes it literally: '%' and '\' doubled, a leading '@' escaped.
std::string literalLabel(const std::string& text);

}  // namespace tipctl::app
