// The files a headless run leaves: a CSV trace, the requested screenshots and a plot.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "scenario/player.h"
#include "trace_plot.h"

namespace tipctl::app {

// Trace columns, in order.
inline constexpr const char* kTraceHeader =
    "time_s,tip_c,reading_c,set_c,duty_pct,mode,screen,buzzer,in_stand,tip_present,load,tip,events";

class RunOutput final : public scenario::PlayerOutput {
 public:
  // Writes into dir (which must exist); the trace appears as dir/trace.csv at finish().
  explicit RunOutput(std::filesystem::path dir);

  bool ok() const { return trace_.ok(); }
  const std::string& error() const { return trace_.error(); }

  void sample(const scenario::StationStatus& status, const std::string& events) override;
  bool picture(const std::string& name, const image::MonoImage& panel, std::string& error) override;

  // Puts the trace in place; false and why on failure.
  bool finish(std::string& error);
  // Draws dir/plot.png from the finished trace with gnuplot (title above it). False and why
  // if gnuplot is missing or fails.
  bool plot(const std::string& title, std::string& error) const;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path tracePath() const { return dir_ / "trace.csv"; }
  const std::vector<std::filesystem::path>& pictures() const { return pictures_; }

 private:
  std::filesystem::path dir_;
  AtomicFile trace_;
  std::vector<std::filesystem::path> pictures_;
  TracePlot plot_;
};

// Makes the output folder `dir` with its parents; false and why (the system's own reason, such
// as a missing permission) if it cannot.
bool makeOutputFolder(const std::filesystem::path& dir, std::string& error);

// What a run wrote, for its summary: "outputs in DIR/: trace.csv, plot.png", or that nothing was.
std::string outputsLine(const std::filesystem::path& dir, const std::vector<std::string>& written);

// One CSV field, quoted when it holds a comma, quote or line break.
std::string csvField(const std::string& text);

}  // namespace tipctl::app
