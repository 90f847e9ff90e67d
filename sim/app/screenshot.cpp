// Panel and status pictures for the interactive mode.
#include "screenshot.h"

#include <sys/wait.h>

#include <cstdio>

#include "atomic_file.h"
#include "link/child_process.h"

namespace tipctl::app {

// Saves the panel as a numbered PNG, then has ImageMagick's convert read that file back and join
// it to the status text in a second picture. The panel comes first and stands on its own: if
// convert fails, files.panel is still set and only withStatus stays empty. Status text goes
// through literalLabel, which keeps convert from expanding it, so "50 %" is passed as "50 %%" and
// "@x" as "\@x"; paths go through plainPath.
std::string literalLabel(const std::string& text) {
  std::string out;
  if (!text.empty() && text[0] == '@') out += '\\';
  for (char c : text) {
    if (c == '%' || c == '\\') out += c;
    out += c;
  }
  return out;
}

namespace {

// Runs a program with arguments (no shell), output and errors discarded; true if it succeeded.
bool runQuietly(std::vector<std::string> args) {
  pid_t pid;
  link::ChildSetup setup;
  setup.searchPath = true;
  setup.discardOutput = true;
  // startChild fills pid, which is waited for only when it returned 0. Being killed by a signal
  // counts as failure, just like a nonzero exit status.
  const int err = link::startChild(std::move(args), setup, pid);
  int wstatus = 0;
  return err == 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) &&
         WEXITSTATUS(wstatus) == 0;
}

// A path convert cannot mistake for an option or a format prefix.
std::string plainPath(const std::filesystem::path& path) {
  // A relative "-a.png" becomes "./-a.png"; an absolute path already starts with a slash.
  return path.is_absolute() ? path.string() : "./" + path.string();
}

}  // namespace

ScreenshotFiles saveScreenshot(const image::MonoImage& panel,
                               const std::vector<std::string>& statusLines,
                               const std::filesystem::path& dir) {
  ScreenshotFiles files;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::path base;
  // Tries 001 to 999 and takes the first number without a panel picture. Only the panel's name is
  // tested, so a leftover status picture with the same number is replaced by the rename below.
  for (int n = 1; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "screenshot-%03d", n);
    if (!std::filesystem::exists(dir / (std::string(name) + ".png"))) {
      base = dir / name;
      break;
    }
  }
  if (base.empty()) {
    files.error = "no free screenshot name in " + dir.string();
    return files;
  }
  std::filesystem::path panelPath = base.string() + ".png";
  if (!writePngAtomically(panel, panelPath, files.error)) return files;
  files.panel = panelPath;

  std::string text;
  for (const auto& line : statusLines) text += line + "\n";
  std::filesystem::path statusPath = base.string() + "-status.png";
  std::filesystem::path temporary = temporaryNameFor(statusPath);
  temporary += ".png";  // convert picks the format from the name
  // The parentheses build the bordered label as an image of its own, and +append then sets it to
  // the right of the panel, centred vertically by the gravity setting.
  bool drawn = runQuietly({"convert",
                           plainPath(panelPath),
                           "-bordercolor",
                           "#0c1016",
                           "-border",
                           "16",
                           "(",
                           "-background",
                           "#0c1016",
                           "-fill",
                           "#aae1ff",
                           "-font",
                           "DejaVu-Sans-Mono",
                           "-pointsize",
                           "18",
                           "label:" + literalLabel(text),
                           "-bordercolor",
                           "#0c1016",
                           "-border",
                           "16",
                           ")",
                           "-background",
                           "#0c1016",
                           "-gravity",
                           "center",
                           "+append",
                           plainPath(temporary)});
  if (drawn) {
    std::filesystem::rename(temporary, statusPath, ec);
    if (!ec) files.withStatus = statusPath;
  }
  // After a successful rename nothing is left under this name; otherwise this clears away what
  // convert may have written.
  std::filesystem::remove(temporary, ec);
  return files;
}

}  // namespace tipctl::app
