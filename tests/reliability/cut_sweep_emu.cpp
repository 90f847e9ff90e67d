// The cut sweep on the emulated chip: the real firmware image saves a changed set temperature
// (5 s after the knob stops) through the emulated flash interface while the power is cut
// between two flash operations or inside one; a new chip then boots over the pages and its RAM
// record is compared with the old and the new one. Each cut is a whole emulated run of its
// own, so the cuts are a spread sample of the instants of a save (always including inside the
// first erase and inside the last half-word write).
//
//   cut_sweep_emu [--profile P] [--cuts K] [--starts N] [--jobs J] [--seed S]
//
// K cuts for each of the first N starting states (default 8 and all three), in J processes
// (default 1); S (default 1) draws the bits a cut inside an erase or a program leaves.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cut_sweep.h"
#include "emu/emu_station.h"

namespace {

namespace emu = tipctl::emu;
namespace rel = tipctl::reliability;
using tipctl::world::FlashPage;

constexpr int64_t kMs = 1'000'000;
constexpr uint32_t kRecordSize = 664;

struct Options {
  int profile = 1;
  uint32_t cuts = 8;
  uint32_t starts = rel::kStarts.size();
  uint32_t jobs = 1;
  uint64_t seed = 1;
};

struct Pages {
  FlashPage::Page settings, backup;
};

emu::EmuStationConfig chipConfig(const Options& options) {
  emu::EmuStationConfig c;
  c.profile = options.profile;
  return c;
}

rel::Bytes ramRecord(emu::EmuStation& chip) {
  const auto symbol = chip.image().symbol("systemSettings");
  rel::Bytes record(kRecordSize);
  chip.chip().machine().cpu().readMemory(symbol->address, record.data(), record.size());
  return record;
}

// From power-up: past the splash screen into set mode, two degrees up, and past the save 5 s
// after the last change.
void changeSetTemperature(emu::EmuStation& chip) {
  chip.advanceTo(chip.now() + 1300 * kMs);
  chip.turn(+1);
  chip.advanceTo(chip.now() + 300 * kMs);
  chip.turn(+2);
  chip.advanceTo(chip.now() + 5300 * kMs);
}

// Start-up has loaded the record well before this.
rel::Bytes rebootAndRead(emu::EmuStation& chip) {
  chip.flash().powerUp();
  chip.powerCycle();
  chip.advanceTo(chip.now() + 400 * kMs);
  return ramRecord(chip);
}

// One emulated run over `pages`: the save of the new set temperature, cut as `cut` says (or
// not at all), then a boot. Returns what the boot loaded; `operations` gets the save's count.
rel::Bytes saveAndBoot(const Options& options, const Pages& pages, const rel::Cut* cut,
                       uint32_t* operations = nullptr) {
  emu::EmuStation chip(chipConfig(options));
  chip.flash().image() = pages.settings;
  chip.flash().backupImage() = pages.backup;
  if (cut) cut->plan(chip.flash());
  changeSetTemperature(chip);
  if (operations) *operations = chip.flash().operationCount();
  return rebootAndRead(chip);
}

Pages startPages(rel::Start start, const Pages& saved, const rel::Bytes& oldRecord) {
  Pages pages = saved;
  if (start == rel::Start::Unmarked) {
    pages.settings.fill(0xFF);
    pages.backup.fill(0xFF);
    std::copy(oldRecord.begin(), oldRecord.end(), pages.settings.begin());
  } else if (start == rel::Start::BackupOnly) {
    pages.settings[kRecordSize] ^= 0x01;  // the settings page's commit mark spoiled
  }
  return pages;
}

// K cuts spread over the list, with the second and the second-to-last (inside the first and
// the last operation) always among them.
std::vector<rel::Cut> spreadSample(const std::vector<rel::Cut>& all, uint32_t k) {
  std::vector<size_t> picks = {1, all.size() - 2};
  for (uint32_t i = 0; picks.size() < k && i < k; ++i) {
    picks.push_back(k > 1 ? i * (all.size() - 1) / (k - 1) : 0);
  }
  std::vector<rel::Cut> sample;
  for (size_t p : picks) sample.push_back(all[p]);
  return sample;
}

// Runs the sample in `jobs` processes; each sends back its four counts.
rel::Tally sweepInProcesses(const Options& options, const Pages& pages, const rel::Records& records,
                            const std::vector<rel::Cut>& cuts) {
  std::vector<std::pair<pid_t, int>> workers;
  for (uint32_t w = 0; w < options.jobs; ++w) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      rel::Tally tally;
      for (size_t i = w; i < cuts.size(); i += options.jobs) {
        const rel::Bytes booted = saveAndBoot(options, pages, &cuts[i]);
        const rel::Boot boot =
            rel::classify(booted, records.oldRecord, records.newRecord, records.defaults);
        if (boot == rel::Boot::Mixed || boot == rel::Boot::Defaults) {
          std::printf("  cut %s operation %u: %s\n", cuts[i].inside ? "inside" : "before",
                      cuts[i].operation, boot == rel::Boot::Mixed ? "mixed" : "defaults");
        }
        tally.add(boot);
      }
      std::fflush(nullptr);
      const ssize_t written = write(fds[1], tally.boots.data(), sizeof tally.boots);
      _exit(written == sizeof tally.boots ? 0 : 2);
    }
    close(fds[1]);
    workers.emplace_back(pid, fds[0]);
  }
  rel::Tally tally;
  for (auto [pid, fd] : workers) {
    rel::Tally part;
    const ssize_t got = read(fd, part.boots.data(), sizeof part.boots);
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof part.boots || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "cut_sweep_emu: a worker failed\n");
      std::exit(2);
    }
    for (size_t b = 0; b < tally.boots.size(); ++b) tally.boots[b] += part.boots[b];
  }
  return tally;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    const unsigned long value = std::strtoul(argv[k + 1], nullptr, 10);
    if (option == "--profile") options.profile = static_cast<int>(value);
    if (option == "--cuts") options.cuts = static_cast<uint32_t>(value);
    if (option == "--starts") options.starts = static_cast<uint32_t>(value);
    if (option == "--jobs") options.jobs = static_cast<uint32_t>(value < 1 ? 1 : value);
    if (option == "--seed") options.seed = value;
  }
  if (!std::filesystem::exists(emu::defaultImagePath(options.profile))) {
    std::printf("cut sweep, emulated chip: no image at %s (make firmware)\n",
                emu::defaultImagePath(options.profile).c_str());
    return 77;
  }

  // The factory record, then the old record: a first change of the set temperature, saved.
  rel::Records records;
  Pages saved;
  {
    emu::EmuStation chip(chipConfig(options));
    chip.advanceTo(400 * kMs);
    records.defaults = ramRecord(chip);
    changeSetTemperature(chip);
    records.oldRecord = ramRecord(chip);
    saved = {chip.flash().image(), chip.flash().backupImage()};
  }
  records.newRecord = saveAndBoot(options, saved, nullptr);

  rel::Tally all;
  for (uint32_t s = 0; s < options.starts && s < rel::kStarts.size(); ++s) {
    const rel::Start start = rel::kStarts[s];
    const Pages pages = startPages(start, saved, records.oldRecord);
    uint32_t operations = 0;
    if (saveAndBoot(options, pages, nullptr, &operations) != records.newRecord) {
      std::printf(
          "cut sweep, emulated chip: the uncut save from \"%s\" did not boot the new record\n",
          rel::startName(start));
      return 1;
    }
    const auto cuts = spreadSample(rel::cutsAcrossASave(operations, 1, options.seed), options.cuts);
    const rel::Tally tally = sweepInProcesses(options, pages, records, cuts);
    std::printf(
        "cut sweep, emulated chip, profile %d, seed %llu, old record %s (%u operations): %s\n",
        options.profile, static_cast<unsigned long long>(options.seed), rel::startName(start),
        operations, tally.line().c_str());
    for (size_t b = 0; b < all.boots.size(); ++b) all.boots[b] += tally.boots[b];
  }
  const bool met = all[rel::Boot::Mixed] == 0 && all[rel::Boot::Defaults] == 0;
  std::printf("cut sweep, emulated chip, profile %d: %s (goal: mixed 0, defaults 0) %s\n",
              options.profile, all.line().c_str(), met ? "met" : "MISSED");
  return met ? 0 : 1;
}
