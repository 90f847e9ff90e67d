// The virtual board against the real image on the emulated chip, for the factory profile this
// test is built with: the same person at the bench (standby after boot, a wake into heating to
// 320 C, holding, a joint, sleep in the stand, a wake) on both, the closed-loop figures side by
// side, the heater gate's edges as each one's pin dump shows them, and the panel pictures at the
// same instants. The table is printed; a figure beyond the bound, or a picture that differs,
// fails with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../temp_path.h"
#include "emu/emu_station.h"
#include "emulated_image.h"
#include "station/station.h"
#include "tempsensors.h"
#include "vcd/gate_pulses.h"
#include "vcd/pin_probe.h"
#include "vcd/vcd_reader.h"
#include "world/ssd1306_panel.h"

namespace {

namespace emu = tipctl::emu;
namespace vcd = tipctl::vcd;

constexpr int kProfile = TIPCTL_TEST_PROFILE;
constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kStepMs = 20;
constexpr int kTargetC = 320;
constexpr int kReachedC = 315;

// The timeline, in ms from power-up.
constexpr uint64_t kStandbyFromMs = 1500, kWakeMs = 6000;
constexpr uint64_t kFullPowerFromMs = 6500, kFullPowerToMs = 11500;
constexpr uint64_t kSteadyFromMs = 40000, kJointMs = 50000, kJointEndMs = 55000;
constexpr uint64_t kStandMs = 60000, kLiftMs = 75000, kEndMs = 95000;
// One picture of each screen the run passes through: standby, holding 320 C, asleep in the stand,
// holding again after the wake. The two models' user-interface passes fall up to a few tens of
// milliseconds apart, so while the reading moves (a limit cycle of the holding band, cooling in
// the stand) the two panels at one instant can show it one degree apart: each picture must be
// equal on both at some step of its second (a different screen, mode, set point or layout never
// is).
constexpr uint64_t kPictureWindowMs = 1000;
constexpr uint64_t kPictureMs[] = {5000, 45000, 62000, 94000};
// The power readout at the top right is left out of the pictures' comparison: the heater guard
// cuts the heater for a probe at a bin boundary of its own, which falls a few milliseconds apart
// on the two models, and the controller's integral then settles a step apart for some seconds
// (the readout 72 % on one, 71 % on the other). The duty rows of the table compare the power.
constexpr int kPowerReadoutX = 93, kPowerReadoutW = 35, kPowerReadoutH = 16;

// The same world on both sides, without measurement noise: the two models sample at instants
// that differ by the start-up's length, so noise would differ sample for sample and show as a
// different last digit of the reading in the pictures.
tipctl::world::WorldParams quietWorld() {
  tipctl::world::WorldParams p;
  p.tipNoiseCounts = 0;
  p.otherNoiseCounts = 0;
  return p;
}

// The heater gate's dump of one side.
vcd::ProbeOptions gateDump(const char* side) {
  vcd::ProbeOptions o;
  o.path = tipctl::testing::processTempPath("differential-p" + std::to_string(kProfile) + "-" +
                                            side + ".vcd");
  o.pins = *vcd::parsePinList("heater");
  return o;
}

// One chip model with its world, as the scenario sees it.
class Side {
 public:
  virtual ~Side() = default;
  virtual void runTo(uint64_t ms) = 0;
  virtual void turn(int detents) = 0;
  virtual void setInStand(bool inStand) = 0;
  virtual void setLoad(bool touching) = 0;
  virtual int reading() = 0;
  virtual uint64_t measurements() = 0;
  virtual tipctl::world::World& world() = 0;
  virtual tipctl::image::MonoImage panel() = 0;
  // Ends the run's pin dump and reads it back.
  virtual vcd::testing::Dump dump() = 0;
};

class Board final : public Side {
 public:
  Board() {
    station_.attachDisplay(&panel_);
    station_.boot();
  }
  void runTo(uint64_t ms) override {
    if (ms * kMs > station_.nowNs()) station_.runForNs(ms * kMs - station_.nowNs());
    probe_->settledTo(ms * kMs);
  }
  vcd::testing::Dump dump() override {
    EXPECT_EQ(probe_->finish(station_.nowNs()), "");
    return vcd::testing::readDump(kDump.path);
  }
  void turn(int detents) override { station_.turn(detents); }
  void setInStand(bool inStand) override { station_.setInHand(!inStand); }
  void setLoad(bool touching) override { world().setLoad(touching ? kJointWattsPerKelvin : 0.0); }
  int reading() override { return readTipTemperatureCompensated(0); }
  uint64_t measurements() override { return station_.runner().measurementPasses(); }
  tipctl::world::World& world() override { return station_.world(); }
  tipctl::image::MonoImage panel() override { return panel_.picture(); }

 private:
  static constexpr double kJointWattsPerKelvin = tipctl::adapter::kJointWattsPerKelvin;
  inline static const vcd::ProbeOptions kDump = gateDump("board");
  tipctl::world::Ssd1306Panel panel_;
  tipctl::sim::StationConfig config() {
    tipctl::sim::StationConfig c = tipctl::sim::StationConfig::forProfile(kProfile);
    c.world = quietWorld();
    c.wires = [this](tipctl::world::ChipSide& world) -> tipctl::world::ChipSide& {
      probe_ = std::make_unique<vcd::PinProbe>(world, kDump);
      return *probe_;
    };
    return c;
  }
  std::unique_ptr<vcd::PinProbe> probe_;  // outlives the station
  tipctl::sim::Station station_{config()};
};

class Emulated final : public Side {
 public:
  Emulated() : station_(config()) {}
  void runTo(uint64_t ms) override { station_.advanceTo(static_cast<int64_t>(ms * kMs)); }
  void turn(int detents) override { station_.turn(detents); }
  void setInStand(bool inStand) override { station_.setInStand(inStand); }
  void setLoad(bool touching) override { station_.setLoad(touching); }
  int reading() override { return station_.status().readingC; }
  uint64_t measurements() override {
    uint64_t n = 0;
    for (const auto& [flags, stats] : station_.chip().machine().costs().passes) {
      if (flags & 1u) n += stats.count;
    }
    return n;
  }
  tipctl::world::World& world() override { return station_.world(); }
  tipctl::image::MonoImage panel() override { return station_.panel(); }
  vcd::testing::Dump dump() override {
    EXPECT_EQ(station_.finish(), "");
    return vcd::testing::readDump(gateDump("chip").path);
  }
  bool halted() const { return station_.halted(); }

 private:
  static emu::EmuStationConfig config() {
    emu::EmuStationConfig c;
    c.profile = kProfile;
    c.fresh = true;
    c.world = quietWorld();
    c.probe = [](tipctl::world::ChipSide& world) {
      return std::make_unique<vcd::PinProbe>(world, gateDump("chip"));
    };
    return c;
  }
  emu::EmuStation station_;
};

struct Figures {
  double standbyPerS = 0;  // measurements per second in standby
  double heatingPerS = 0;  // measurements per second while heating at full output
  double fullDuty = 0;     // delivered heater share at full PID output
  double reachS = -1;      // from the wake to the reading at 315 C
  double overshootC = 0;   // highest reading above 320 C after reaching it
  double bandC = 0;        // spread of the reading while holding
  double jointMinC = 0;    // lowest reading while touching the joint
  double sleepC = 0;       // reading after 14 s in the stand
  double rewakeS = -1;     // from lifting the iron to the reading at 315 C
  // The heater gate in the pin dump.
  double gatePeriodCounts = 0;  // mean period inside running stretches at full output
  double gateHighCounts = 0;    // mean high time there
  double offWindowsPerS = 0;    // heater-off windows a second at full output
  double gateFullShare = 0;     // high share of the time at full output
  double gateHoldShare = 0;     // and while holding 320 C
  double wakeToGateS = -1;      // from the wake to the gate's first rise
  // Per picture window, the panel at each step.
  std::vector<std::vector<tipctl::image::MonoImage>> pictures;
};

void gateFigures(const vcd::testing::Signal& gate, Figures& f);

Figures play(Side& s) {
  Figures f;
  int steadyLow = 1000, steadyHigh = -1000, overshoot = -1000, jointMin = 1000;
  uint64_t standbyCount = 0, heatingCount = 0;
  double energyAtFull = 0;
  bool lifted = false;
  for (uint64_t t = kStepMs; t <= kEndMs; t += kStepMs) {
    if (t == kWakeMs) s.turn(+1);
    if (t == kJointMs) s.setLoad(true);
    if (t == kJointEndMs) s.setLoad(false);
    if (t == kStandMs) s.setInStand(true);
    if (t == kLiftMs) {
      s.setInStand(false);
      lifted = true;
    }
    s.runTo(t);
    const int reading = s.reading();
    if (t == kStandbyFromMs) standbyCount = s.measurements();
    if (t == kWakeMs)
      f.standbyPerS = (s.measurements() - standbyCount) * 1000.0 / (kWakeMs - kStandbyFromMs);
    if (t == kFullPowerFromMs) {
      heatingCount = s.measurements();
      energyAtFull = s.world().heaterEnergyJ();
    }
    if (t == kFullPowerToMs) {
      const double seconds = (kFullPowerToMs - kFullPowerFromMs) / 1000.0;
      f.heatingPerS = (s.measurements() - heatingCount) / seconds;
      f.fullDuty = (s.world().heaterEnergyJ() - energyAtFull) / seconds / s.world().heaterPowerW();
    }
    if (t > kWakeMs && t < kStandMs && f.reachS < 0 && reading >= kReachedC)
      f.reachS = (t - kWakeMs) / 1000.0;
    if (f.reachS >= 0 && t < kJointMs) overshoot = std::max(overshoot, reading - kTargetC);
    if (t >= kSteadyFromMs && t < kJointMs) {
      steadyLow = std::min(steadyLow, reading);
      steadyHigh = std::max(steadyHigh, reading);
    }
    if (t >= kJointMs && t < kJointEndMs + 2000) jointMin = std::min(jointMin, reading);
    if (t == kLiftMs - kStepMs) f.sleepC = reading;
    if (lifted && f.rewakeS < 0 && reading >= kReachedC) f.rewakeS = (t - kLiftMs) / 1000.0;
    for (size_t i = 0; i < std::size(kPictureMs); ++i) {
      if (t < kPictureMs[i] || t >= kPictureMs[i] + kPictureWindowMs) continue;
      f.pictures.resize(std::size(kPictureMs));
      f.pictures[i].push_back(s.panel());
    }
  }
  f.overshootC = overshoot;
  f.bandC = steadyHigh - steadyLow;
  f.jointMinC = jointMin;
  gateFigures(s.dump().signal("heater_PB8"), f);
  return f;
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

void gateFigures(const vcd::testing::Signal& gate, Figures& f) {
  constexpr double kCountNs = 17.0 / 48.0 * 1000.0;  // TIM4 counts 48 MHz / 17
  const auto full =
      vcd::testing::gatePulses(gate, kFullPowerFromMs * kMs, kFullPowerToMs * kMs, kCountNs, 1501);
  f.gatePeriodCounts = mean(full.periodCounts);
  f.gateHighCounts = mean(full.highCounts);
  f.offWindowsPerS = full.offWindows * 1000.0 / (kFullPowerToMs - kFullPowerFromMs);
  f.gateFullShare = full.highShare;
  f.gateHoldShare =
      vcd::testing::gatePulses(gate, kSteadyFromMs * kMs, kJointMs * kMs, kCountNs, 1501).highShare;
  const uint64_t firstRise =
      vcd::testing::gatePulses(gate, kWakeMs * kMs, kEndMs * kMs, kCountNs, 1501).firstRiseNs;
  if (firstRise > 0) f.wakeToGateS = static_cast<double>(firstRise - kWakeMs * kMs) / 1e9;
}

struct Row {
  const char* figure;
  double board;
  double chip;
  double slack;  // an absolute bound beside the 5 %: one step of what is compared
  int digits = 3;
};

bool within(const Row& r) {
  return std::fabs(r.board - r.chip) <= std::max(0.05 * std::fabs(r.chip), r.slack);
}

using Differential = EmulatedImage;

tipctl::image::MonoImage withoutPowerReadout(tipctl::image::MonoImage picture) {
  for (int y = 0; y < kPowerReadoutH; ++y)
    for (int x = kPowerReadoutX; x < kPowerReadoutX + kPowerReadoutW; ++x)
      picture.setPixel(x, y, false);
  return picture;
}

TEST_F(Differential, BoardAgreesWithTheRealImageOnTheEmulatedChip) {
  Emulated chip;
  const Figures onChip = play(chip);
  ASSERT_FALSE(chip.halted());
  Board board;
  const Figures onBoard = play(board);

  const Row rows[] = {
      {"measurements per second, standby", onBoard.standbyPerS, onChip.standbyPerS, 0},
      {"measurements per second, heating", onBoard.heatingPerS, onChip.heatingPerS, 0},
      {"heater duty at full PID output", onBoard.fullDuty, onChip.fullDuty, 0},
      {"wake to reading 315 C (s)", onBoard.reachS, onChip.reachS, kStepMs / 1000.0},
      {"overshoot above 320 C (C)", onBoard.overshootC, onChip.overshootC, 1},
      {"steady band, reading (C)", onBoard.bandC, onChip.bandC, 1},
      {"lowest reading on the joint (C)", onBoard.jointMinC, onChip.jointMinC, 1},
      {"reading after 14 s in the stand (C)", onBoard.sleepC, onChip.sleepC, 1},
      {"lift to reading 315 C (s)", onBoard.rewakeS, onChip.rewakeS, kStepMs / 1000.0},
      {"PB8 dump: period in a running stretch (counts)", onBoard.gatePeriodCounts,
       onChip.gatePeriodCounts, 0, 6},
      {"PB8 dump: high time at full output (counts)", onBoard.gateHighCounts, onChip.gateHighCounts,
       0, 6},
      {"PB8 dump: heater-off windows per second at full output", onBoard.offWindowsPerS,
       onChip.offWindowsPerS, 0},
      {"PB8 dump: high share at full output", onBoard.gateFullShare, onChip.gateFullShare, 0},
      {"PB8 dump: high share holding 320 C", onBoard.gateHoldShare, onChip.gateHoldShare, 0},
      // The firmware takes the wake at its next user-interface pass (one every 200 ms) and
      // starts the heater at the measurement after it.
      {"PB8 dump: wake to the first rise (s)", onBoard.wakeToGateS, onChip.wakeToGateS,
       0.2 + 1.0 / onChip.standbyPerS},
  };
  std::string table =
      "profile " + std::to_string(kProfile) +
      "\n| figure | virtual board | real image (emulator) | within 5 % |\n|---|---|---|---|\n";
  bool allWithin = true;
  for (const Row& r : rows) {
    char line[160];
    std::snprintf(line, sizeof line, "| %s | %.*g | %.*g | %s |\n", r.figure, r.digits, r.board,
                  r.digits, r.chip, within(r) ? "yes" : "NO");
    table += line;
    allWithin = allWithin && within(r);
  }
  std::printf("%s", table.c_str());
  EXPECT_TRUE(allWithin) << table;
  // Each side's dump shows the gate its world was heated with.
  EXPECT_NEAR(onBoard.gateFullShare, onBoard.fullDuty, 0.002);
  EXPECT_NEAR(onChip.gateFullShare, onChip.fullDuty, 0.002);
  ASSERT_EQ(onBoard.pictures.size(), std::size(kPictureMs));
  ASSERT_EQ(onChip.pictures.size(), std::size(kPictureMs));
  for (size_t i = 0; i < std::size(kPictureMs); ++i) {
    const auto& board = onBoard.pictures[i];
    const auto& chip = onChip.pictures[i];
    size_t step = 0;
    while (step < chip.size() &&
           withoutPowerReadout(board[step]) != withoutPowerReadout(chip[step]))
      ++step;
    EXPECT_LT(step, chip.size()) << "panels differ throughout the second from " << kPictureMs[i]
                                 << " ms; at its start, the board's:\n"
                                 << board.front().toTextArt() << "the chip's:\n"
                                 << chip.front().toTextArt();
  }
}

}  // namespace
