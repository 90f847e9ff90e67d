// Trace rows, screenshots and the gnuplot plot of a run.
#include "run_output.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scenario/screen_names.h"

// Collects what a run leaves in its output folder: a CSV trace, PNG pictures and a gnuplot chart.
// Each sample accepted goes both to the trace and to the plot data held in memory. finish()
// commits the trace, and plot() hands gnuplot a script that reads trace.csv, so finish() has to
// succeed first.
extern char** environ;

namespace tipctl::app {

std::string csvField(const std::string& text) {
  // Plain text passes unchanged; otherwise the field is wrapped in quotes and inner quotes are
  // doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string outputsLine(const std::filesystem::path& dir, const std::vector<std::string>& written) {
  if (written.empty()) return "nothing was written to " + dir.string() + "/";
  std::string line = "outputs in " + dir.string() + "/: " + written.front();
  for (size_t k = 1; k < written.size(); ++k) line += ", " + written[k];
  return line;
}

bool makeOutputFolder(const std::filesystem::path& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Tests ec, not the return value, because create_directories also returns false when the folder
  // already exists.
  if (!ec) return true;
  error = "cannot make the output folder " + dir.string() + ": " + ec.message();
  return false;
}

// trace_ is built from dir_, since the parameter has been moved from; dir_ must therefore stay
// declared before trace_.
RunOutput::RunOutput(std::filesystem::path dir) : dir_(std::move(dir)), trace_(dir_ / "trace.csv") {
  if (trace_.ok()) std::fprintf(trace_.stream(), "%s\n", kTraceHeader);
}

void RunOutput::sample(const scenario::StationStatus& s, const std::string& events) {
  // Without a usable trace the plot gets no sample either, keeping the two in step.
  if (!trace_.ok()) return;
  plot_.add(s, events);
  // The order here must match kTraceHeader. Time is written in seconds and duty as a percentage,
  // so 0.25 becomes 25.0.
  std::fprintf(trace_.stream(), "%.3f,%.2f,%d,%d,%.1f,%s,%s,%d,%d,%d,%d,%s,%s\n",
               static_cast<double>(s.timeNs) / scenario::kSecond, s.trueTipC, s.readingC, s.setC,
               s.duty * 100.0, scenario::modeName(s.mode), scenario::screenName(s.screen), s.buzzer,
               s.inStand, s.tipPresent, s.load, csvField(s.tip).c_str(), csvField(events).c_str());
}

bool RunOutput::picture(const std::string& name, const image::MonoImage& panel,
                        std::string& error) {
  std::filesystem::path path = dir_ / name;
  std::error_code ec;
  // name may include a subfolder. A failure here is not reported itself; the write below decides
  // the result.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (!writePngAtomically(panel, path, error)) return false;
  pictures_.push_back(path);
  return true;
}

bool RunOutput::finish(std::string& error) {
  if (!trace_.commit()) {
    error = trace_.error();
    return false;
  }
  return true;
}

namespace {

// Writes text into a scratch file; false and why if it cannot.
bool writeScratch(const std::filesystem::path& path, const std::string& text, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  std::fputs(text.c_str(), f);
  std::fclose(f);
  return true;
}

}  // namespace

bool RunOutput::plot(const std::string& title, std::string& error) const {
  const std::filesystem::path& dir = dir_;
  std::filesystem::path finalPath = dir / "plot.png";
  std::string output = temporaryNameFor("plot.png").string();
  std::string scriptName = temporaryNameFor("plot.gp").string();
  std::string dutyName = temporaryNameFor("duty.dat").string();
  std::error_code ec;
  // Scratch files, removed below whatever happens; the script names only them and the trace,
  // never the caller's paths: gnuplot runs in the output folder.
  bool written =
      writeScratch(dir / scriptName, plot_.script(output, title, "trace.csv", dutyName), error) &&
      writeScratch(dir / dutyName, plot_.dutyData(), error);
  // The second file is not attempted if the first fails; removing a file that does not exist is
  // harmless here.
  if (!written) {
    std::filesystem::remove(dir / scriptName, ec);
    std::filesystem::remove(dir / dutyName, ec);
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes folder in the child only, so the script's bare file names resolve there while this
  // process stays where it is.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  char program[] = "gnuplot";
  std::vector<char*> argv{program, scriptName.data(), nullptr};
  pid_t pid;
  // posix_spawnp returns the error number instead of setting errno, hence strerror(err) below.
  int err = ::posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  // pid is valid only when err is 0, so that test comes first. A gnuplot ended by a signal counts
  // as failed, as does a nonzero exit.
  bool ran = err == 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) &&
             WEXITSTATUS(wstatus) == 0;
  std::filesystem::remove(dir / scriptName, ec);
  std::filesystem::remove(dir / dutyName, ec);
  if (!ran) {
    std::filesystem::remove(dir / output, ec);
    error = err != 0 ? std::string("cannot run gnuplot: ") + std::strerror(err)
                     : "gnuplot failed to draw " + finalPath.string();
    return false;
  }
  // The chart takes its final name only after gnuplot succeeds, so a failed drawing leaves an
  // earlier plot.png untouched.
  std::filesystem::rename(dir / output, finalPath, ec);
  if (ec) {
    std::filesystem::remove(dir / output, ec);
    error = "cannot write " + finalPath.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace tipctl::app
