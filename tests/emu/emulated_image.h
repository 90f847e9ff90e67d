// Fixture of the whole-image tests. The images come from `make firmware`. A plain host build
// may run without them (the case is skipped); `make test-emu` builds them first and sets
// TIPCTL_REQUIRE_IMAGES, so there a missing image fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "emu/emu_station.h"

class EmulatedImage : public ::testing::Test {
 protected:
  static constexpr int kProfile = TIPCTL_TEST_PROFILE;
  void SetUp() override {
    if (std::filesystem::exists(tipctl::emu::defaultImagePath(kProfile))) return;
    if (std::getenv("TIPCTL_REQUIRE_IMAGES"))
      FAIL() << "no image at " << tipctl::emu::defaultImagePath(kProfile);
    GTEST_SKIP() << "no image at " << tipctl::emu::defaultImagePath(kProfile) << " (make firmware)";
  }
};
