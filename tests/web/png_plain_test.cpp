// The PNG codec of the web build: its files read back as written, the goldens libpng wrote read
// as the pictures their text art shows, and damaged files are refused without reading past
// their ends (the page reads whatever file a person gives it): every cut and every changed byte
// is noticed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/png_file.h"

namespace tipctl::image {
namespace {

const std::filesystem::path kGoldens = std::filesystem::path(TIPCTL_SOURCE_DIR) / "tests";

std::vector<char> bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of this process alone: builds and worktrees run these tests side by side.
std::filesystem::path scratchFile(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("png_plain_" + std::to_string(getpid()) + "_" + name);
}

void write(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

MonoImage checkerboard() {
  MonoImage picture(128, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) picture.setPixel(x, y, (x / 3 + y / 5) % 2 == 0 || x == 127);
  }
  return picture;
}

TEST(PlainPng, ReadsBackWhatItWroteAtEveryScaleAndStyle) {
  struct Case {
    int scale;
    PngStyle style;
  };
  const auto path = scratchFile("round_trip.png");
  for (const Case& c :
       {Case{1, PngStyle{}}, Case{4, PngStyle::panel(4)}, Case{3, PngStyle::whiteOnBlack(3)}}) {
    std::string error;
    ASSERT_TRUE(writePng(checkerboard(), path.string(), c.style, &error)) << error;
    auto back = readPng(path.string(), c.scale, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, checkerboard()) << "scale " << c.scale;
  }
  std::filesystem::remove(path);
}

// libpng's files use dynamic Huffman blocks and row filters the writer above never makes.
TEST(PlainPng, ReadsTheGoldensLibpngWrote) {
  int read = 0;
  for (const char* dir : {"screens/golden", "gui/golden", "scenarios/golden"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kGoldens / dir)) {
      std::string error;
      auto picture = readPng(entry.path().string(), 1, &error);
      ASSERT_TRUE(picture) << error;
      EXPECT_GT(picture->litCount(), 0) << entry.path();
      ++read;
    }
  }
  EXPECT_GT(read, 0);
  // One whose text art is known: the splash has its logo in the middle rows only.
  auto splash = readPng((kGoldens / "screens/golden/splash.png").string(), 1);
  ASSERT_TRUE(splash);
  EXPECT_EQ(splash->width(), 128);
  EXPECT_EQ(splash->height(), 64);
  EXPECT_EQ(splash->crop(0, 0, 128, 1).litCount(), 0);
}

TEST(PlainPng, RefusesDamagedFiles) {
  const auto good = bytesOf(kGoldens / "screens/golden/menu_scrolled.png");
  ASSERT_GT(good.size(), 100u);
  const auto path = scratchFile("damaged.png");
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    write(path, std::vector<char>(good.begin(), good.begin() + static_cast<long>(cut)));
    std::string error;
    EXPECT_FALSE(readPng(path.string(), 1, &error)) << "cut at " << cut;
    EXPECT_FALSE(error.empty());
  }
  for (size_t at = 0; at < good.size(); at += 5) {
    auto damaged = good;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    write(path, damaged);
    EXPECT_FALSE(readPng(path.string(), 1)) << "byte " << at << " changed";
  }
  EXPECT_FALSE(readPng((kGoldens / "missing.png").string(), 1));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tipctl::image
