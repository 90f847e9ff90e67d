// tipctl-emu-figures: runs both images on the emulated chip (boot, wake at 2 s, heat to 320 C
// and hold) and prints the emulator's rows of the README's performance table: emulation speed,
// cycle costs of every interrupt handler, of the main loop's branches and of start-up, peak
// stack depth and heap used after start-up.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "emu/emu_station.h"

namespace {

namespace emu = tipctl::emu;

// Runs each factory profile's image through one fixed course on a fresh emulated station and
// prints what the emulator counted as Markdown table rows. The run is split at 2 s of virtual
// time: heap use is read there, before the knob turn that starts the heating part. Costs,
// instructions and stack depth are read at the end and cover the whole run. Table rows go to
// stdout, while halts and notes go to stderr, so the output can be pasted as it is.
constexpr uint64_t kMs = 1'000'000;
// Turns cycles into time for every row: 4800 cycles print as 100.0 us.
constexpr double kCyclesPerUs = 48.0;  // SYSCLK after start-up

std::string handlerName(emu::EmuStation& s, int exception) {
  // The vector table holds one 4-byte entry per exception number, so exception 15 is read at
  // address 60. Bit 0 of an entry is the Thumb flag, not part of the address, and is cleared for
  // the symbol lookup.
  const uint32_t vector = s.chip().machine().cpu().read32(4u * static_cast<uint32_t>(exception));
  const auto* sym = s.image().symbolAt(vector & ~1u);
  return sym ? sym->name : "exception " + std::to_string(exception);
}

void row(const std::string& what, const std::string& value, int profile) {
  std::printf("| emulator, profile %d | %s | %s |\n", profile, what.c_str(), value.c_str());
}

std::string cycles(const emu::CostStats& c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "mean %.0f, max %llu cycles (%.1f / %.1f us), n = %llu", c.mean(),
                static_cast<unsigned long long>(c.max), c.mean() / kCyclesPerUs,
                static_cast<double>(c.max) / kCyclesPerUs,
                static_cast<unsigned long long>(c.count));
  return buf;
}

void figures(int profile, double seconds) {
  emu::EmuStationConfig config;
  config.profile = profile;
  config.fresh = true;
  emu::EmuStation s(config);
  const auto t0 = std::chrono::steady_clock::now();
  s.advanceTo(2000 * kMs);
  // Must be read before the turn, or heap taken after the wake would be counted as start-up use.
  const uint32_t heapAfterStartup = s.heapBytes();
  s.turn(+1);
  // The time is absolute, not added to the first 2 s: with 30 the station runs 28 s more.
  s.advanceTo(static_cast<int64_t>(seconds * 1e9));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // A halted run prints its reason and no rows, as its figures would cover only part of the
  // course; main still goes on to the next profile.
  if (s.halted()) {
    std::fprintf(stderr, "%s", emu::formatHalt(*s.chip().halt(), &s.image()).c_str());
    return;
  }
  const emu::CostReport& c = s.chip().machine().costs();
  char buf[160];
  const uint64_t instructions = s.chip().machine().cpu().instructions();
  // Speed is virtual over wall time, so 30 s simulated in 6 s prints as 5.0 x.
  std::snprintf(buf, sizeof buf,
                "%.1f x real time (%.0f s simulated in %.1f s; %.1f M instructions/s executed, "
                "%.0f%% of cycles skipped as idle passes)",
                seconds / wall, seconds, wall, static_cast<double>(instructions) / wall / 1e6,
                100.0 * static_cast<double>(c.idleSkippedCycles) /
                    static_cast<double>(s.chip().machine().scheduler().now()));
  row("emulation speed", buf, profile);
  if (!s.chip().machine().cpu().fastSramStores()) {
    std::fprintf(stderr,
                 "note: this Unicorn lacks 2.0.1's TLB functions: every SRAM store takes its "
                 "self-modifying-code check, so the speed above is lower\n");
  }
  for (const auto& [exception, stats] : c.handlers)
    row(handlerName(s, exception), cycles(stats), profile);
  static const char* kinds[] = {"main loop, idle pass", "main loop, measurement branch",
                                "main loop, user-interface pass",
                                "main loop, measurement and user-interface pass"};
  for (const auto& [flags, stats] : c.passes) {
    // The flags index the four names above: 0 is idle, 1 measurement, 2 user interface and 3 both.
    // Larger values have no name and are left out, which also keeps the index inside the array.
    if (flags < 4) row(kinds[flags], cycles(stats) + " (interrupts excluded)", profile);
  }
  // Cycles over 48 give microseconds and over 1000 more milliseconds, so 480,000 cycles print as
  // 10.0 ms.
  std::snprintf(buf, sizeof buf, "%llu cycles (%.1f ms), reset to the first main-loop pass",
                static_cast<unsigned long long>(c.startupCycles),
                static_cast<double>(c.startupCycles) / kCyclesPerUs / 1000);
  row("start-up", buf, profile);
  std::snprintf(buf, sizeof buf, "%u bytes (stack painted at reset)", s.stackPeakBytes());
  row("peak stack depth", buf, profile);
  std::snprintf(buf, sizeof buf, "%u bytes", heapAfterStartup);
  row("heap used after start-up", buf, profile);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Figures of both firmware images on the emulated chip"};
  double seconds = 30;
  app.add_option("--seconds", seconds, "simulated seconds per image (default 30)");
  CLI11_PARSE(app, argc, argv);
  std::printf("| where | figure | value |\n|---|---|---|\n");
  for (int profile : {1, 2}) figures(profile, seconds);
  return 0;
}
