// The world: amplifier saturation and recovery, thermal model figures, cold junction and inputs,
// tip curves.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "world/world.h"

namespace tipctl::world {
namespace {

// Drives a World directly, without firmware or microcontroller, and checks its analog readings,
// temperatures, heater energy and buzzer log. Tests describe the heater waveform with
// heaterDriveChanged, then move on through advanceTo or by sampling at a later time. All times are
// absolute nanoseconds from 0 and go forward within a test, because the readings depend on what
// the heater did before. Each test or table case starts with a fresh World, so heat, faults and
// tips do not leak between them.
constexpr uint64_t kUs = 1'000;
constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000'000'000;

TEST(Amplifier, SaturatesWhileDrivenAndRecoversExponentially) {
  World world;
  world.insertTip(simTip("B"), 300.0);
  const double trueCounts = world.trueTipCounts();
  world.heaterDriveChanged(PwmDrive::on(), 0);
  EXPECT_EQ(world.sampleAnalog(pins::kIronTemp, kMs), 4095);
  world.heaterDriveChanged(PwmDrive::off(), kMs);
  const double tau = world.params().amplifierRecoveryNs;
  // After one time constant, 1/e or about 37 % of the distance between saturation and the true
  // reading is left.
  const double oneTau = trueCounts + (4095 - trueCounts) / std::exp(1.0);
  EXPECT_NEAR(world.sampleAnalog(pins::kIronTemp, kMs + static_cast<uint64_t>(tau)), oneTau, 4);
  // Some 2000 counts of excess must shrink below 4 within 500 us, which takes more than six time
  // constants; a recovery constant much above 80 us would fail here.
  EXPECT_NEAR(world.sampleAnalog(pins::kIronTemp, kMs + 500 * kUs), trueCounts, 4);
}

TEST(Amplifier, RecoversFromThePwmsOwnFallingEdges) {
  World world;
  // 50 % at 1 kHz: high 0-500 us, falling at 500 us.
  world.heaterDriveChanged(PwmDrive{0.0, 1e6, 5e5}, 0);
  // The one heaterDriveChanged call describes a repeating waveform, so the world has to find the
  // falling edge at 500 us itself. The next samples come 20 us after that edge, still high, and
  // 490 us after it, back near the cold tip's zero.
  EXPECT_EQ(world.sampleAnalog(pins::kIronTemp, 499 * kUs), 4095);
  EXPECT_GT(world.sampleAnalog(pins::kIronTemp, 520 * kUs), 2000);
  EXPECT_LT(world.sampleAnalog(pins::kIronTemp, 990 * kUs), 10);
}

// The virtual board writes an ADC word when the firmware reads it, up to a ring's span after the
// word's sampling instant: the world answers as it would have at that instant, whatever the gate
// and the tip's heat did since.
TEST(Amplifier, ASampleAskedLateReadsTheInputAsItWasThen) {
  struct Change {
    uint64_t atNs;
    PwmDrive drive;
  };
  const Change changes[] = {
      {0, PwmDrive::on()},
      {1 * kMs, PwmDrive::off()},
      {1300 * kUs, PwmDrive{1.3e6, 531e3, 200e3}},  // the PWM, falling every 531 us
      {2600 * kUs, PwmDrive::off()},
  };
  constexpr uint64_t kEndNs = 3500 * kUs;
  World prompt, late;
  prompt.insertTip(simTip("B"), 300.0);
  late.insertTip(simTip("B"), 300.0);
  std::vector<uint16_t> promptly, lately;
  size_t next = 0;
  for (uint64_t t = 0; t < kEndNs; t += 21 * kUs) {
    for (; next < std::size(changes) && changes[next].atNs <= t; ++next)
      prompt.heaterDriveChanged(changes[next].drive, changes[next].atNs);
    promptly.push_back(prompt.sampleAnalog(pins::kIronTemp, t));
    promptly.push_back(prompt.sampleAnalog(pins::kNtc, t));
  }
  for (const Change& c : changes) late.heaterDriveChanged(c.drive, c.atNs);
  late.advanceTo(kEndNs);
  for (uint64_t t = 0; t < kEndNs; t += 21 * kUs) {
    lately.push_back(late.sampleAnalog(pins::kIronTemp, t));
    lately.push_back(late.sampleAnalog(pins::kNtc, t));
  }
  EXPECT_EQ(promptly, lately);
  EXPECT_NE(promptly.front(), promptly[2 * 50]) << "the samples must see the gate change";
}

// Heater, sensor and body temperatures of a world driven at a constant fraction of full power.
struct HeatUp {
  // -1 means not reached. A threshold that is never reached keeps it, and the comparisons with 8.0
  // s and 1.0 s then fail.
  double heaterReached150 = -1, sensorReached150 = -1, sensorReached300 = -1;
};
HeatUp heatAtFullPower(World& world, uint64_t untilNs) {
  HeatUp run;
  world.heaterDriveChanged(PwmDrive::on(), 0);
  // Stepping by 1 ms sets the resolution of the recorded times; the tests for a negative value
  // keep the first crossing only.
  for (uint64_t t = kMs; t <= untilNs; t += kMs) {
    world.advanceTo(t);
    const double s = static_cast<double>(t) / kS;
    if (run.heaterReached150 < 0 && world.thermal().heaterC >= 150) run.heaterReached150 = s;
    if (run.sensorReached150 < 0 && world.sensorC() >= 150) run.sensorReached150 = s;
    if (run.sensorReached300 < 0 && world.sensorC() >= 300) run.sensorReached300 = s;
  }
  return run;
}

TEST(ThermalModel, HeatsFrom25To300InAbout8SecondsWithTheSensorASecondBehind) {
  World world;
  const HeatUp run = heatAtFullPower(world, 10 * kS);
  EXPECT_NEAR(run.sensorReached300, 8.0, 0.75);
  EXPECT_NEAR(run.sensorReached150 - run.heaterReached150, 1.0, 0.3);
  // 24 V squared over 8 ohm is 72 W, hence 720 J.
  EXPECT_NEAR(world.heaterEnergyJ(), 72.0 * 10, 0.5) << "8 ohm at 24 V for 10 s";
}

TEST(ThermalModel, HoldingThreeHundredTakesAboutSevenWatts) {
  World world;
  // Full power is 72 W, so 7 W is a duty of about 9.7 %: some 48.6 us high in each 500 us period.
  const double fraction = 7.0 / 72.0;
  world.heaterDriveChanged(PwmDrive{0.0, 500'000.0, 500'000.0 * fraction}, 0);
  // The long run lets the temperatures settle, so the drop checked after setLoad comes from the
  // load and not from warming up.
  world.advanceTo(1500 * kS);
  EXPECT_NEAR(world.sensorC(), 300.0, 5.0);
  EXPECT_LT(world.tipBodyC(), world.sensorC());
  world.setLoad(0.5);  // a joint soaks up heat
  world.advanceTo(1510 * kS);
  EXPECT_LT(world.sensorC(), 250.0);
}

TEST(Inputs, ColdJunctionSupplyReferenceAndOpenTipRead) {
  World world;
  const struct {
    Pin pin;
    double counts;
  } cases[] = {
      {pins::kNtc, 3719}, {pins::kVInput, 2707}, {pins::kVref, 3102}, {pins::kIronTemp, 0}};
  for (const auto& c : cases) EXPECT_NEAR(world.sampleAnalog(c.pin, kMs), c.counts, 3);
  world.removeTip();
  EXPECT_NEAR(world.sampleAnalog(pins::kIronTemp, 2 * kMs), world.params().openInputCounts, 3);
  EXPECT_NEAR(thermistorOhms({}, 25.0), 9993, 15);
}

TEST(TipOutOfTheIron, CoolsInAirAndGoesBackWithTheHeatItKept) {
  World world;
  world.insertTip(simTip("B"), 320.0);
  world.advanceTo(kS);
  world.removeTip();
  const double removedAt = world.tipBodyC();
  world.advanceTo(11 * kS);
  const double tenSecondsLater = world.tipBodyC();
  // Still air takes a few tens of degrees in ten seconds, not all the heat at once.
  EXPECT_LT(tenSecondsLater, removedAt - 10);
  EXPECT_GT(tenSecondsLater, removedAt - 80);
  EXPECT_NEAR(world.sampleAnalog(pins::kIronTemp, 11 * kS), world.params().openInputCounts, 3);

  // returnTip keeps the heat left in the removed tip, whereas insertTip without a temperature
  // starts at ambient. No time passes between the calls, so both temperatures can be compared
  // exactly.
  world.returnTip(simTip("B"));
  EXPECT_EQ(world.tipBodyC(), tenSecondsLater);
  // The curve takes degrees above the 25 degree cold junction, not the tip's own temperature: a
  // sensor at 225 gives countsAt(200), or 1221 counts for this tip.
  EXPECT_NEAR(world.trueTipCounts(), simTip("B").curve.countsAt(world.sensorC() - 25.0), 0.5);
  world.insertTip(simTip("B"));  // another tip, from the drawer
  EXPECT_EQ(world.tipBodyC(), world.ambientC());
}

// A tip changed by hand: out of the iron for a second, then the new one in, cold.
TEST(TipChangedByHand, IsOutForASecondAndTheNewTipGoesInCold) {
  World world;
  world.insertTip(simTip("B"), 320.0);
  world.advanceTo(kS);
  world.changeTip(simTip("BC2"));
  EXPECT_FALSE(world.tipPresent());
  EXPECT_NEAR(world.sampleAnalog(pins::kIronTemp, kS + kTipChangeOutNs - kMs),
              world.params().openInputCounts, 3);
  EXPECT_NEAR(world.sampleAnalog(pins::kIronTemp, kS + kTipChangeOutNs + kMs), 0, 4);
  ASSERT_TRUE(world.tipPresent());
  EXPECT_EQ(world.tip()->name, "BC2");
  EXPECT_EQ(world.tipBodyC(), world.ambientC());

  // Pulled meanwhile, the new tip stays out.
  world.changeTip(simTip("B"));
  world.removeTip();
  world.advanceTo(4 * kS + kTipChangeOutNs);
  EXPECT_FALSE(world.tipPresent());
}

// A drifting amplifier moves at its rate from where its output was, tip or no tip, until it meets
// a rail.
TEST(Faults, ADriftingAmplifierMovesAtItsRate) {
  const struct {
    const char* what;
    double countsPerS, fromCounts;
    double startCounts;  // < 0: the tip's own reading when the fault came
    double afterTenS;    // the change after ten seconds (0: into the rail)
  } cases[] = {
      {"down from the reading", -10, -1, -1, -100},
      {"up from a given level", 25, 700, 700, 250},
      {"into the rail", -1000, 300, 300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    world.insertTip(simTip("B"), 300.0);
    const double start = c.startCounts < 0 ? world.trueTipCounts() : c.startCounts;
    world.setFault({SensorFault::Kind::amplifierDrift, 0, c.countsPerS, c.fromCounts});
    world.heaterDriveChanged(PwmDrive::on(), kMs);  // a driven heater does not show through
    const double expected = c.afterTenS == 0 ? 0 : start + c.afterTenS;
    EXPECT_NEAR(world.sampleAnalog(pins::kIronTemp, 10 * kS), expected, 4);
    EXPECT_NEAR(world.amplifierFaultCounts(), expected, 1e-6);
  }
}

TEST(TipCurves, PassThroughTheirCalibrationPoints) {
  const struct {
    const char* name;
    double at200, at300, at400;
  } cases[] = {{"DFLT", 1300, 2000, 3000}, {"B", 1221, 1904, 2586}, {"010", 390, 625, 883}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TipCurve& curve = simTip(c.name).curve;
    // The tight tolerance requires the curve to pass through the points themselves; a fit that
    // only came near them would fail.
    EXPECT_NEAR(curve.countsAt(200), c.at200, 1e-6);
    EXPECT_NEAR(curve.countsAt(300), c.at300, 1e-6);
    EXPECT_NEAR(curve.countsAt(400), c.at400, 1e-6);
    EXPECT_LT(curve.countsAt(600), curve.countsAt(700)) << "continues rising past the cubic";
  }
}

}  // namespace
}  // namespace tipctl::world

namespace tipctl::world {
namespace {

// Injected faults: what the tip input reads (heater on and off) and whether power flows.
TEST(Faults, ChangeTheTipReadingAndTheHeaterPower) {
  const struct {
    const char* what;
    SensorFault fault;
    double offCounts, onCounts;  // < 0: the healthy tip's own reading
    bool heats;
  } cases[] = {
      {"none", {}, -1, 4095, true},
      {"thermocouple-short", {SensorFault::Kind::thermocoupleShort, 0}, 0, 0, true},
      {"amp-stuck", {SensorFault::Kind::amplifierStuck, 1500}, 1500, 1500, true},
      {"heater-open", {SensorFault::Kind::heaterOpen, 0}, -1, 4095, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    world.insertTip(simTip("B"), 300.0);
    // Read before the fault is set, so that it stands for the healthy tip in the rows with a
    // negative count.
    const double healthy = world.trueTipCounts();
    world.setFault(c.fault);
    EXPECT_NEAR(world.sampleAnalog(pins::kIronTemp, kMs), c.offCounts < 0 ? healthy : c.offCounts,
                4);
    // The heater comes on only after the first sample, which therefore sees an unsaturated
    // amplifier. In the heater-open row the reading still goes to 4095 although no energy flows:
    // saturation follows the drive, not the heating.
    world.heaterDriveChanged(PwmDrive::on(), 2 * kMs);
    EXPECT_NEAR(world.sampleAnalog(pins::kIronTemp, 3 * kMs), c.onCounts, 4);
    world.advanceTo(kS);
    EXPECT_EQ(world.heaterEnergyJ() > 0, c.heats);
    EXPECT_EQ(world.sensorC() > 300.0, c.heats);
  }
}

TEST(Faults, ThermocoupleShortIsTheTipsAndAStuckAmplifierTheStations) {
  World world;
  world.setFault({SensorFault::Kind::thermocoupleShort, 0});
  // The short stays set but leaves with the tip, so the input reads open instead of 0.
  world.removeTip();
  EXPECT_GT(world.sampleAnalog(pins::kIronTemp, kMs), 4000) << "no tip: the input is open";
  world.setFault({SensorFault::Kind::amplifierStuck, 700});
  EXPECT_NEAR(world.sampleAnalog(pins::kIronTemp, 2 * kMs), 700, 4)
      << "stuck with or without a tip";
}

TEST(Buzzer, TheEdgeLogStaysBoundedAndEndsAtTheLevelNow) {
  World world;
  // Three times the log's capacity forces old entries out while the edge counter goes on. The last
  // index is 3 * kBuzzerEventsKept, so ending on a high level relies on that constant being even.
  const uint64_t edges = 3 * World::kBuzzerEventsKept + 1;
  for (uint64_t i = 0; i < edges; ++i) world.outputChanged(pins::kBuzzer, i % 2 == 0, i * kMs);
  EXPECT_LE(world.buzzerEvents().size(), World::kBuzzerEventsKept);
  EXPECT_EQ(world.buzzerEdgeCount(), edges);
  EXPECT_TRUE(world.buzzerLevel());
  EXPECT_EQ(world.buzzerEvents().back().timeNs, (edges - 1) * kMs);
}

}  // namespace
}  // namespace tipctl::world
