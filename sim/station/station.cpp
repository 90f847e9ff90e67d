// Wiring of the virtual station and its trace hooks.
#include "station/station.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/host_binding.h"
#include "main.h"

namespace tipctl::sim {

namespace {
// Connects the simulated world, the virtual MCU and the firmware runner, then drives the firmware
// in virtual time. Construction sets up the MCU and binds it to the host before firmware can run.
// The run calls turn a duration into an absolute limit on the MCU clock, hand it to the runner and
// then settle the ADC ring. After a firmware pass the runner calls back into afterPass, which
// takes trace samples and hands them to the sinks. Those samples share one record of the last time
// and heater energy.
world::WorldParams worldParams(const StationConfig& config) {
  world::WorldParams params = config.world;
  params.inHandAtStart = config.inHand;
  return params;
}
}  // namespace

// Members initialize in the order the header declares them, and the world, MCU and runner are each
// built from earlier ones. `config` has been moved from by then, so the rest reads `config_`.
Station::Station(StationConfig config)
    : config_(std::move(config)),
      world_(worldParams(config_), world::simTip(config_.tip)),
      mcu_(config_.wires ? config_.wires(world_) : world_),
      runner_(mcu_, FirmwareEntry{systemStartup, mainLoopPass}, config_.cpu) {
  // Tested before anything is bound, so this object never replaces a binding that is in use.
  if (host::bound()) {
    std::fprintf(stderr, "tipctl: only one virtual station per process at a time\n");
    std::abort();
  }
  if (!config_.flashFile.empty() && !mcu_.flash().loadFile(config_.flashFile)) {
    std::fprintf(stderr, "tipctl: %s is not a 1 or 2 KiB settings page image\n",
                 config_.flashFile.c_str());
    std::abort();
  }
  mcu_.flashInterface().setStallsCpu(config_.flashStallsCpu);
  mcu_.sysTick().setTick(config_.startTick);
  // The firmware says where it reads the ring (its work points): only those reads write it.
  mcu_.adc().setEveryWord(config_.everyAdcWord);
  host::installFirmwareVectors(mcu_);
  host::bind(&mcu_);
  // The callback keeps `this`; that holds because the deleted copy operations also rule out moving
  // a Station.
  runner_.onPass([this](uint8_t flags) { afterPass(flags); });
}

// The body runs before the members are destroyed, so the host lets go of the MCU while it still
// exists.
Station::~Station() { host::bind(nullptr); }

void Station::boot() {
  mcu_.setDeadline(mcu_.now());
  runner_.start();
}

void Station::runForNs(uint64_t ns) {
  runner_.runUntil(mcu_.now() + ns);
  settleRing();
}

void Station::runForMs(double ms) { runForNs(msToNs(ms)); }

bool Station::runUntil(const std::function<bool()>& condition, double timeoutMs) {
  // A condition that already holds costs no virtual time: the runner is not entered.
  if (condition()) return true;
  const bool met = runner_.runUntil(mcu_.now() + msToNs(timeoutMs), condition);
  settleRing();
  return met;
}

void Station::settleRing() {
  // Whatever is done to the world between runs (a fault, a tip, the ambient) acts from now on:
  // the words converted before now are written first, from the world as it was.
  mcu_.adc().observe();
}

TraceSample Station::sample(uint8_t passFlags) {
  const uint64_t now = mcu_.now();
  const world::ThermalState& thermal = world_.thermal();
  const bool running = mcu_.tim4().channelRunning(TIM_CHANNEL_3);
  const double period = mcu_.tim4().periodCounts();
  // `period` is a double, so the division keeps its fraction: compare 150 of period 200 gives
  // 0.75. A compare value above the period counts as fully on.
  const double duty = running ? std::min(1.0, mcu_.tim4().compare(TIM_CHANNEL_3) / period) : 0.0;
  const double dtS = static_cast<double>(now - lastSampleNs_) / 1e9;
  const double energy = world_.heaterEnergyJ();
  // The average runs from the previous call of sample(), whoever made it, so the sinks and direct
  // callers shorten each other's windows. With no time elapsed the power is 0 instead of a
  // division by zero.
  const double power = dtS > 0.0 ? (energy - lastSampleEnergyJ_) / dtS : 0.0;
  lastSampleNs_ = now;
  lastSampleEnergyJ_ = energy;
  TraceSample s{};
  s.timeNs = now;
  s.tipBodyC = thermal.bodyC;
  s.sensorC = thermal.sensorC;
  s.heaterC = thermal.heaterC;
  s.trueTipCounts = world_.trueTipCounts();
  s.ironAdc = static_cast<uint16_t>(mcu_.adc().latestWord(1) & 0xFFFFu);
  s.coldJunctionAdc = static_cast<uint16_t>(mcu_.adc().latestWord(2) & 0xFFFFu);
  s.heaterDuty = duty;
  s.heaterPowerW = power;
  s.heaterRunning = running;
  s.buzzer = world_.buzzerLevel();
  s.passFlags = passFlags;
  return s;
}

void Station::tracePeriodic(double periodMs, std::function<void(const TraceSample&)> sink) {
  tracePeriodNs_ = msToNs(periodMs);
  // The first periodic sample is due one full period from now, not at once.
  nextTraceNs_ = mcu_.now() + tracePeriodNs_;
  periodicSink_ = std::move(sink);
}

void Station::traceMeasurements(std::function<void(const TraceSample&)> sink) {
  measurementSink_ = std::move(sink);
}

void Station::afterPass(uint8_t flags) {
  if (measurementSink_ && (flags & chip::pass::kMeasurement)) measurementSink_(sample(flags));
  // A long pass gives one sample, not a burst: with a 10 ms period, 20 ms due and the pass ending
  // at 47 ms, the sink is called once and the next time becomes 50 ms.
  if (periodicSink_ && tracePeriodNs_ > 0 && mcu_.now() >= nextTraceNs_) {
    periodicSink_(sample(0));
    while (nextTraceNs_ <= mcu_.now()) nextTraceNs_ += tracePeriodNs_;
  }
}

}  // namespace tipctl::sim
