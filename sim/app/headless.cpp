// Headless scenario runs: parse, check, run, write outputs, report.
#include <chrono>
#include <iostream>

#include "paced_station.h"
#include "run_output.h"
#include "scenario/parser.h"
#include "scenario/player.h"
#include "station_app.h"

namespace tipctl::app {

std::string plotTitle(const std::string& what, const SimOptions& options) {
  return what + ": profile " + std::to_string(options.profile) + ", seed " +
         std::to_string(options.seed);
}

int runScenarioFile(const std::filesystem::path& path, const SimOptions& options,
                    const StationBackend& backend) {
  scenario::ParseResult parsed = scenario::loadScenario(path);
  scenario::addTipNameErrors(parsed, backend.tipNames());
  if (!parsed.ok()) {
    for (const auto& error : parsed.errors) std::cerr << error << "\n";
    std::cerr << path.string() << ": scenario rejected; nothing was run\n";
    return kExitUsage;
  }

  std::error_code ec;
  std::filesystem::create_directories(options.out, ec);
  if (ec) {
    std::cerr << "cannot make the output folder " << options.out.string() << ": " << ec.message()
              << "\n";
    return kExitFailure;
  }

  installStopSignals();
  scenario::PlayReport report;
  std::string error, save_error;
  double wall_s = 0;
  RunOutput output(options.out);
  if (!output.ok()) {
    std::cerr << output.error() << "\n";
    return kExitFailure;
  }
  try {
    auto station = backend.start(options);
    PacedStation paced(*station, options.speed > 0 ? options.speed : 0);
    auto wall_start = std::chrono::steady_clock::now();
    report = scenario::play(parsed.scenario, paced, output);
    wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    save_error = paced.finish();
  } catch (const Interrupted&) {
    std::cerr << path.string() << ": interrupted; the trace was discarded\n";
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
  if (!save_error.empty()) std::cerr << path.string() << ": " << save_error << "\n";

  bool outputs_ok = output.finish(error);
  if (!outputs_ok) std::cerr << error << "\n";
  if (outputs_ok && !output.plot(plotTitle(path.filename().string(), options), error)) {
    std::cerr << error << "\n";
    outputs_ok = false;
  }
  for (const auto& failure : report.failures) std::cerr << failure << "\n";

  double simulated_s = static_cast<double>(report.end) / scenario::kSecond;
  std::cout << path.string() << ": " << report.checks_passed << " checks passed, "
            << report.failures.size() << " failed; " << simulated_s << " s simulated in " << wall_s
            << " s";
  if (wall_s > 0) std::cout << " (" << static_cast<long>(simulated_s / wall_s) << "x real time)";
  std::cout << "\noutputs in " << options.out.string() << "/: trace.csv"
            << (outputs_ok ? ", plot.png" : "");
  for (const auto& picture : output.pictures()) {
    std::cout << ", " << std::filesystem::relative(picture, options.out).string();
  }
  std::cout << "\n";
  if (!outputs_ok || !save_error.empty()) return kExitFailure;
  return report.ok() ? kExitOk : kExitChecksFailed;
}

}  // namespace tipctl::app
