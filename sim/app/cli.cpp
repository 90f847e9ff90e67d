// Command line of the station program.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "adapter/page_content.h"
#include "run_places.h"
#include "station_app.h"
#include "vcd/station_pins.h"

namespace tipctl::app {
namespace {

// Turns the command line into SimOptions and picks one of three runs: the scenario file named
// after run, an interactive session when stdin and stdout are both terminals, or the demo scenario
// headless. Parsing comes first, then the checks of the flash page, the waveform file and the
// backend's own conditions, so that bad input ends with kExitUsage before an output folder is
// claimed. Then the output folder is settled, after it the settings page, whose place can depend
// on that folder, and last the run starts.
constexpr const char* kFooter =
    R"(Interactive keys: arrows or j/k turn one detent (with shift: turn while pressed),
Enter or space click, L long click, s stand, r remove/insert tip, l touch a joint,
t next simulated tip, +/- speed, p screenshot, P power cycle, c compact, ? help, q quit.

Exit codes: 0 ok, 1 a scenario check failed or the firmware stopped, 2 bad options or
scenario (nothing ran: an unknown option, an empty --out or --flash, a --flash file that is
not settings pages without --fresh, a bad scenario line, a scenario past about three years or
over 1 MiB),
3 the station or an output failed (an output folder that cannot be made, a full disk),
130 interrupted.)";

// Up to ten significant digits without trailing zeros, for help and error texts: 0.25 gives
// "0.25", where std::to_string would give "0.250000".
std::string plain(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// Returns false and leaves speed alone unless the whole text is a number in range; "max" becomes
// 0, which the runs take as no pacing at all.
bool parseSpeed(const std::string& text, double& speed) {
  if (text == "max") {
    speed = 0;
    return true;
  }
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The range is tested as a negated "inside" so that NaN, which fails both comparisons, is
  // refused too. A rest such as the x in "2x" leaves end short of the terminator.
  if (text.empty() || *end != '\0' || !(v >= kMinSpeed && v <= kMaxSpeed)) return false;
  speed = v;
  return true;
}

// A seed is a plain decimal number that fits 64 bits: no sign, no wrap-around.
bool parseSeed(const std::string& text, uint64_t& seed) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  // from_chars reports 18446744073709551616, one past the largest value, as out of range instead
  // of wrapping, and stops at the first character that is no digit, so "12x" fails on end != last.
  auto [end, ec] = std::from_chars(first, last, seed);
  return ec == std::errc() && end == last;
}

// What the front door answers to a settings page file: why it cannot serve (empty if it can),
// and what to say of one that can but that the station will not simply take.
struct FlashFileVerdict {
  // A refusal ends the program with kExitUsage; a note is only printed, and the run goes on.
  std::string refusal;
  std::string note;
};

// Its folder must exist; a file there must be the station's settings page (1 KiB) or it and its
// backup (2 KiB), holding what the firmware's store writes, unless --fresh erases it anyway.
FlashFileVerdict checkFlashFile(const std::filesystem::path& path, bool fresh) {
  std::error_code ec;
  // A bare file name has an empty parent path, which stands for the current folder.
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  if (!std::filesystem::is_directory(folder, ec)) return {"no folder " + folder.string(), {}};
  if (!std::filesystem::exists(path, ec)) {
    return {{}, "no such file: the station starts over an erased page and saves it there"};
  }
  if (!std::filesystem::is_regular_file(path, ec)) return {"not a file", {}};
  if (!std::ifstream(path, std::ios::binary)) {
    return {std::string("cannot read it: ") + std::strerror(errno), {}};
  }
  world::FlashPage pages;
  // The size is checked before --fresh is looked at, so --fresh excuses wrong contents but not a
  // file of the wrong size.
  if (!pages.loadFile(path.string())) return {"not a 1 or 2 KiB settings page image", {}};
  if (fresh) return {};  // erased first: what it holds does not matter
  switch (adapter::pageContent(pages)) {
    case adapter::PageContent::erased:
    case adapter::PageContent::record: return {};
    case adapter::PageContent::noRecord:
      return {{},
              "holds " + adapter::describe(adapter::PageContent::noRecord) +
                  ": the station starts with factory settings and saves them there"};
    case adapter::PageContent::notAPage: break;
  }
  return {"holds " + adapter::describe(adapter::PageContent::notAPage) +
              "; the station would write its factory settings over them (--fresh to do so)",
          {}};
}

// CLI11 names the words it did not expect last one first; they read better as they were typed.
int unexpectedWords(const CLI::App& app) {
  // The argument true also collects the words left over in subcommands, so a stray word after run
  // is named as well.
  std::vector<std::string> words = app.remaining(true);
  std::cerr << (words.size() > 1 ? "The following arguments were not expected:"
                                 : "The following argument was not expected:");
  for (const auto& word : words) std::cerr << " " << word;
  std::cerr << "\nRun with --help for more information.\n";
  return kExitUsage;
}

// Why a file cannot be written as an output (empty if it can): its folder must exist, and it may
// not be a folder itself.
std::string unusableOutputFile(const std::filesystem::path& path) {
  // The error_code overloads keep an unreadable path from throwing; such a path simply counts as
  // no folder.
  std::error_code ec;
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  if (!std::filesystem::is_directory(folder, ec)) return "no folder " + folder.string();
  if (std::filesystem::is_directory(path, ec)) return "a folder, not a file";
  return {};
}

}  // namespace

// Returns the exit code of the process. Each refusal up to the choice of run returns kExitUsage;
// from there on, a folder that cannot be made returns kExitFailure.
int stationAppMain(int argc, char** argv, const std::string& programName,
                   const StationBackend& backend, const std::filesystem::path& demoScenario) {
  CLI::App app{backend.description.empty()
                   ? "The virtual soldering station: interactive on a terminal, or headless "
                     "scenario runs with traces, screenshots and plots."
                   : backend.description};
  app.name(programName);
  // Set before the subcommand is added, because subcommands take this setting over from their
  // parent when they are made. With it, options of the station are also accepted after the
  // scenario file, as in "run FILE --seed 5".
  app.fallthrough();
  app.footer(kFooter);

  SimOptions options;
  // These four are read as text first: speed and seed have stricter rules than the library's own
  // conversion, and an empty file or folder name must be told apart from an option that was not
  // given.
  std::string flash, speedText, seedText, out;
  app.add_option("--profile", options.profile, "factory profile of the firmware")
      ->check(CLI::IsMember({1, 2}))
      ->capture_default_str();
  CLI::Option* flashOption =
      app.add_option("--flash", flash,
                     "settings page file, 1 or 2 KiB; a missing one is made, one that is not "
                     "settings pages is refused unless --fresh (default: an interactive session "
                     "keeps " +
                         defaultFlashPath(1, backend.kind).string() +
                         ", p2 for --profile 2; a scenario run starts over a fresh page in its "
                         "output folder)");
  app.add_flag("--fresh", options.fresh,
               "start from an erased settings page (the page named by --flash, else one in the "
               "output folder: the kept page is left alone)");
  CLI::Option* seedOption = app.add_option(
      "--seed", seedText, "seed of the world's noise, 0 to 18446744073709551615 (default: 1)");
  app.add_option("--start-tick", options.startTick,
                 "the firmware's millisecond tick at power-up (4294967296 - N wraps N ms in)")
      ->capture_default_str();
  CLI::Option* speedOption =
      app.add_option("--speed", speedText,
                     "simulated seconds per second, " + plain(kMinSpeed) + " to " +
                         plain(kMaxSpeed) + ", or 'max' (default: 1 on a terminal, max headless)");
  app.add_option("--tip", options.tip, "simulated tip")->check(CLI::IsMember(backend.tipNames()));
  CLI::Option* outOption =
      app.add_option("--out", out,
                     "output folder (default: out/NAME of the scenario; for each interactive "
                     "session a new numbered folder under " +
                         defaultOutFolder(backend.kind, "interactive").string() + "/)");
  CLI::Option* vcdOption = app.add_option(
      "--vcd", options.vcd,
      "write the station's pins over the run to this file as a value-change dump (VCD)");
  app.add_option("--vcd-pins", options.vcdPins,
                 "the pins in the dump (default: all): " + vcd::pinListHelp())
      ->needs(vcdOption)
      ->check([](const std::string& list) {
        std::string why;
        return vcd::parsePinList(list, &why) ? std::string() : why;
      });

  // Optional: a backend may have no options of its own. They must be registered before the parse
  // below.
  if (backend.addOptions) backend.addOptions(app);

  std::string scenarioFile;
  CLI::App* run = app.add_subcommand("run", "run a scenario file headless and write its outputs");
  run->add_option("FILE", scenarioFile, "scenario file")->required();

  try {
    app.parse(argc, argv);
    // These checks sit inside the try so that their ValidationError is reported in the same way as
    // the library's own parse errors. count() tells whether the option was given at all; otherwise
    // the default in options stands.
    if (speedOption->count() > 0 && !parseSpeed(speedText, options.speed)) {
      throw CLI::ValidationError("--speed", "must be a number from " + plain(kMinSpeed) + " to " +
                                                plain(kMaxSpeed) + " or 'max', got '" + speedText +
                                                "'");
    }
    if (seedOption->count() > 0 && !parseSeed(seedText, options.seed)) {
      throw CLI::ValidationError("--seed", "must be a whole number from 0 to " +
                                               std::to_string(UINT64_MAX) + ", got '" + seedText +
                                               "'");
    }
    // An empty name is a slip (an unset variable), never "the default".
    if (flashOption->count() > 0 && flash.empty()) {
      throw CLI::ValidationError("--flash", "needs a file name, got ''");
    }
    if (outOption->count() > 0 && out.empty()) {
      throw CLI::ValidationError("--out", "needs a folder name, got ''");
    }
  } catch (const CLI::ExtrasError&) {
    return unexpectedWords(app);
  } catch (const CLI::ParseError& e) {
    // A request for help also arrives here as an exception, with code 0. Every other code of the
    // library is folded into kExitUsage to keep to the exit codes of the footer.
    int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  // A name that is not empty was given by the user, since an empty one was refused above; the
  // default page is placed later and is not checked here.
  if (!flash.empty()) {
    const FlashFileVerdict verdict = checkFlashFile(flash, options.fresh);
    if (!verdict.refusal.empty()) {
      std::cerr << programName << ": --flash " << flash << ": " << verdict.refusal << "\n";
      return kExitUsage;
    }
    if (!verdict.note.empty()) {
      std::cerr << programName << ": --flash " << flash << ": " << verdict.note << "\n";
    }
  }
  if (!options.vcd.empty()) {
    // Checked now, so that a long run does not end with a dump that has nowhere to go.
    if (std::string why = unusableOutputFile(options.vcd); !why.empty()) {
      std::cerr << programName << ": --vcd " << options.vcd.string() << ": " << why << "\n";
      return kExitUsage;
    }
  }
  // The backend's own objection to the combined options, asked only after all of them are parsed;
  // it may be unset.
  if (backend.refusal) {
    if (std::string why = backend.refusal(options); !why.empty()) {
      std::cerr << programName << ": " << why << "\n";
      return kExitUsage;
    }
  }
  auto outFor = [&](const std::string& name) {
    // An explicit --out wins over the folder derived from the name.
    options.out = out.empty() ? defaultOutFolder(backend.kind, name) : std::filesystem::path(out);
  };
  // A headless run makes its output folder (and with it the folder of its own page) itself.
  auto placePage = [&](RunKind kind) {
    // Needs options.out to be settled already, since the page may be placed in that folder. The
    // plan also decides fresh anew, so both fields are replaced together.
    PagePlan page =
        settingsPageFor(kind, backend.kind, options.profile, flash, options.fresh, options.out);
    options.flash = page.flash;
    options.fresh = page.fresh;
    // A page named by --flash needs no folder made either: checkFlashFile has seen that it exists.
    if (kind == RunKind::headless || !flash.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(options.flash.parent_path(), ec);
    if (!ec) return true;
    std::cerr << programName << ": cannot make " << options.flash.parent_path() << ": "
              << ec.message() << "\n";
    return false;
  };
  if (run->parsed()) {
    // The scenario's file name without folder and extension names the output folder:
    // "tests/boost.txt" gives "boost".
    outFor(std::filesystem::path(scenarioFile).stem().string());
    if (!placePage(RunKind::headless)) return kExitFailure;
    return runScenarioFile(scenarioFile, options, backend);
  }
  // Both ends must be terminals: keys are read from one and the screen is drawn on the other. With
  // either redirected, the demo runs instead.
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    // Without --out each session keeps its outputs in a numbered folder of its own.
    const bool ownFolder = out.empty();
    if (ownFolder) {
      std::string error;
      options.out = claimSessionFolder(defaultOutFolder(backend.kind, "interactive"), error);
      // An empty path is the sign that no folder could be claimed; error then says why.
      if (options.out.empty()) {
        std::cerr << programName << ": " << error << "\n";
        return kExitFailure;
      }
    } else {
      outFor("interactive");
    }
    const int code =
        placePage(RunKind::interactive) ? runInteractive(options, backend) : kExitFailure;
    // A session that never started leaves no empty folder behind (remove takes only an empty one).
    std::error_code ignored;
    // Runs after the session has returned, so a folder with a trace or screenshots in it stays. A
    // folder named by --out is left alone even if empty.
    if (ownFolder) std::filesystem::remove(options.out, ignored);
    return code;
  }
  std::cout << "Not on a terminal: running the demo scenario " << demoScenario.string()
            << " headless.\n";
  outFor("demo");
  if (!placePage(RunKind::headless)) return kExitFailure;
  return runScenarioFile(demoScenario, options, backend);
}

}  // namespace tipctl::app
