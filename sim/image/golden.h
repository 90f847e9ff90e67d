// Golden-picture comparison: a picture is checked against a committed reference PNG, or, when a
// person asks for it with TIPCTL_REGENERATE_GOLDEN=1 in the environment, written as the new
// reference. References are stored at scale 1, white on black.
#pragma once

#include <string>

#include "mono_image.h"

namespace tipctl::image {

struct GoldenResult {
  bool ok = false;
  bool regenerated = false;
  std::string message;  // what differs and where the actual picture was written
};

// Compares picture with the reference at referencePath. On a difference the actual picture is
// written beside the working directory as <name>.actual.png (scale 4) and the message shows
// both as text art.
GoldenResult compareWithGolden(const MonoImage& picture, const std::string& referencePath);

// True when TIPCTL_REGENERATE_GOLDEN is set to a non-empty value other than 0.
bool regeneratingGoldens();

}  // namespace tipctl::image
