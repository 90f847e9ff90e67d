// Headless scenario runs: parse, check, run, write outputs, report.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "paced_station.h"
#include "run_output.h"
#include "scenario/parser.h"
#include "scenario/player.h"
#include "station_app.h"
#include "waveform_file.h"

namespace tipctl::app {

// Plays a scenario file against a station without a screen and turns the outcome into files, a
// summary and an exit code. The scenario is parsed and checked in full before anything is created;
// then the output folder, the trace and the waveform file are opened, and only then does the
// station start. During the run the player drives the station through PacedStation and hands its
// looks to RunOutput. After it the trace is finished before the plot is drawn, and the waveform is
// committed once the station is gone.
std::string plotTitle(const std::string& what, const SimOptions& options) {
  return what + ": profile " + std::to_string(options.profile) + ", seed " +
         std::to_string(options.seed);
}

int runScenarioFile(const std::filesystem::path& path, const SimOptions& options,
                    const StationBackend& backend) {
  scenario::ParseResult parsed = scenario::loadScenario(path);
  // Adds to the parser's errors the tip names this backend does not know, so that one report
  // covers both kinds.
  scenario::addTipNameErrors(parsed, backend.tipNames());
  if (!parsed.ok()) {
    for (const auto& error : parsed.errors) std::cerr << error << "\n";
    std::cerr << path.string() << ": scenario rejected; nothing was run\n";
    return kExitUsage;
  }

  std::string error, saveError;
  if (!makeOutputFolder(options.out, error)) {
    std::cerr << error << "\n";
    return kExitFailure;
  }

  installStopSignals();
  scenario::PlayReport report;
  double wallS = 0;
  RunOutput output(options.out);
  if (!output.ok()) {
    std::cerr << output.error() << "\n";
    return kExitFailure;
  }
  WaveformFile waveform(options);
  if (!waveform.ok()) {
    std::cerr << waveform.error() << "\n";
    return kExitFailure;
  }
  try {
    auto station = backend.start(waveform.forStation(options));
    // A speed of 0 or less means no pacing, which makes full speed the default here.
    PacedStation paced(*station, options.speed > 0 ? options.speed : 0);
    auto wallStart = std::chrono::steady_clock::now();
    report = scenario::play(parsed.scenario, paced, output);
    wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The station is destroyed at the end of this block, so finish must be called here; its error
    // is kept, and the outputs are still written.
    saveError = paced.finish();
  } catch (const Interrupted&) {
    std::cerr << path.string() << ": interrupted; the trace was discarded\n";
    // Returning here skips both output.finish and waveform.commit.
    return kExitInterrupted;
  } catch (const std::exception& e) {
    // A stop signal to the whole process group can reach the station before this process.
    if (stopRequested()) {
      std::cerr << path.string() << ": interrupted; the trace was discarded\n";
      return kExitInterrupted;
    }
    std::cerr << path.string() << ": " << e.what() << "\n";
    return kExitFailure;
  }
  if (!saveError.empty()) std::cerr << path.string() << ": " << saveError << "\n";

  // What the summary lists is only what was written.
  std::vector<std::string> written;
  bool outputsOk = output.finish(error);
  if (outputsOk) {
    written.push_back("trace.csv");
  } else {
    std::cerr << error << "\n";
  }
  if (outputsOk) {
    // Tried only after finish succeeded, so there is no plot of a trace that is not whole.
    if (output.plot(plotTitle(path.filename().string(), options), error)) {
      written.push_back("plot.png");
    } else {
      std::cerr << error << "\n";
      outputsOk = false;
    }
  }
  for (const auto& picture : output.pictures()) {
    written.push_back(std::filesystem::relative(picture, options.out).string());
  }
  // Committed even if the trace or plot failed, since the dump is an output of its own.
  const bool waveformOk = waveform.commit(error);
  if (!waveformOk) std::cerr << error << "\n";
  for (const auto& failure : report.failures) std::cerr << failure << "\n";

  double simulatedS = static_cast<double>(report.end) / scenario::kSecond;
  std::cout << path.string() << ": " << report.checksPassed << " checks passed, "
            << report.failures.size() << " failed; " << simulatedS << " s simulated in " << wallS
            << " s";
  // The factor is cut to a whole number: 90 s simulated in 1.6 s is 56.25 and prints as 56x. The
  // test avoids dividing by zero.
  if (wallS > 0) std::cout << " (" << static_cast<long>(simulatedS / wallS) << "x real time)";
  std::cout << "\n" << outputsLine(options.out, written) << "\n";
  if (!options.vcd.empty() && waveformOk) std::cout << "waveform: " << options.vcd.string() << "\n";
  // A failed output outranks failed checks, so kExitChecksFailed also tells that the outputs were
  // written.
  if (!outputsOk || !waveformOk || !saveError.empty()) return kExitFailure;
  return report.ok() ? kExitOk : kExitChecksFailed;
}

}  // namespace tipctl::app
