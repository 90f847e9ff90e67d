// Output files appear whole or not at all.
#include "app/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tipctl::app {
namespace {

// Checks that a file written through AtomicFile shows up under its final name only after commit,
// by reading the target back and counting directory entries at each stage. TempDir gives a test
// its own folder, named by process id, and removes it with its contents when the test ends. The
// failing cases aim at a folder that does not exist.
struct TempDir {
  TempDir()
      : path(std::filesystem::temp_directory_path() / ("atomic_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  // Walks the folder again on each call, so a temporary counts as well as the target.
  size_t entries() const { return std::distance(std::filesystem::directory_iterator(path), {}); }
  std::filesystem::path path;
};

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AtomicFile, AppearsOnlyOnCommitAndReplacesTheOldFile) {
  TempDir dir;
  auto target = dir.path / "trace.csv";
  std::ofstream(target) << "old";
  {
    AtomicFile f(target);
    ASSERT_TRUE(f.ok());
    std::fputs("half", f.stream());
    // Without the flush the text could still sit in stdio's buffer, and the next check would pass
    // even for a writer working directly on the target.
    std::fflush(f.stream());
    EXPECT_EQ(contents(target), "old");  // still the old one while writing
  }
  EXPECT_EQ(contents(target), "old");  // dropped without commit
  EXPECT_EQ(dir.entries(), 1u);        // and no temporary left behind
  {
    AtomicFile f(target);
    std::fputs("new", f.stream());
    EXPECT_TRUE(f.commit());
  }
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(dir.entries(), 1u);
}

TEST(AtomicFile, ReportsWhyItCannotWrite) {
  AtomicFile f("/nonexistent/dir/trace.csv");
  EXPECT_FALSE(f.ok());
  EXPECT_EQ(f.error(), "cannot write /nonexistent/dir/trace.csv: No such file or directory");
  EXPECT_FALSE(f.commit());
  std::string error;
  EXPECT_FALSE(writePngAtomically(image::MonoImage(8, 8), "/nonexistent/a.png", error));
  EXPECT_NE(error.find("cannot write /nonexistent/a.png"), std::string::npos) << error;
}

}  // namespace
}  // namespace tipctl::app
