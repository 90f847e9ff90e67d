// The world's analog inputs, heater energy bookkeeping and controls.
#include "world.h"

#include <algorithm>
#include <cmath>

namespace tipctl::world {

namespace {
constexpr double kFullScaleCounts = 4095.0;
constexpr double kNsPerS = 1e9;
// Past this many time constants the amplifier's recovery is below a tenth of a count.
constexpr double kRecoveryHorizonTaus = 12.0;
}  // namespace

World::World(const WorldParams& params, const SimTip& tip)
    : p_(params),
      noise_(params.seed),
      knob_(inputs_, params.knob),
      tip_(tip),
      thermal_(params.thermal, params.ambientC) {
  inputs_.setInitial(pins::kWake, params.inHandAtStart);
  refreshStaticCounts();
}

void World::refreshStaticCounts() {
  refreshTrueCounts(static_cast<double>(now_));
  const double other = triangularScale(p_.otherNoiseCounts);
  analog_ = {};
  analog_[pins::kIronTemp.key()] = {0.0, triangularScale(p_.tipNoiseCounts), true, true};
  analog_[pins::kNtc.key()] = {thermistorCounts(p_.thermistor, p_.ambientC), other, false, true};
  analog_[pins::kVInput.key()] = {
      kFullScaleCounts * p_.supplyV * p_.supplyDividerRatio / p_.adcReferenceV, other, false, true};
  analog_[pins::kVref.key()] = {kFullScaleCounts * p_.referenceV / p_.adcReferenceV, other, false,
                                true};
}

// The limits are tested before the cast because converting an out-of-range double to uint16_t is
// undefined; adding 0.5 rounds to nearest.
uint16_t World::clampCounts(double counts) const {
  if (counts <= 0.0) return 0;
  if (counts >= kFullScaleCounts) return static_cast<uint16_t>(kFullScaleCounts);
  return static_cast<uint16_t>(counts + 0.5);
}

// Each pass handles one thermal step: it gathers energy, then either stops inside the step or
// completes it. With 1 ms steps from 0 and t = 2.5 ms, two steps complete, the last 0.5 ms is
// gathered only with partialStep, and nextStepNs_ becomes 3 ms.
void World::integrateTo(double t, bool partialStep) {
  const double step = static_cast<double>(p_.thermalStepNs);
  // Read once for the whole call, so callers that change tip, fault or supply must integrate
  // before the change.
  const double powerW = heaterPowerW();
  for (;;) {
    const double stepEnd = stepStartNs_ + step;
    const double upTo = std::min(t, stepEnd);
    if (upTo > gatheredToNs_ && (partialStep || stepEnd <= t)) {
      const double high = drive_.highTimeBetween(gatheredToNs_, upTo);
      highNs_ += high;
      const double joules = powerW * high / kNsPerS;
      stepEnergyJ_ += joules;
      energyJ_ += joules;
      gatheredToNs_ = upTo;
    }
    if (stepEnd > t) {
      nextStepNs_ = static_cast<uint64_t>(std::ceil(stepEnd));
      return;
    }
    // Loads change only at step boundaries: a touch ending at 2.3 ms already leaves the whole step
    // from 2 to 3 ms with the load that follows it.
    if (loadEnds_ && static_cast<double>(loadEnds_->first) <= stepEnd) {
      loadWPerK_ = loadEnds_->second;
      loadEnds_.reset();
    }
    // The model gets the step's mean power: 72 W with the gate high for half of 1 ms is 0.036 J,
    // passed as 36 W.
    thermal_.step(step / kNsPerS, stepEnergyJ_ * kNsPerS / step, p_.ambientC, loadWPerK_,
                  p_.ambientC);
    stepEnergyJ_ = 0.0;
    stepStartNs_ = stepEnd;
    refreshTrueCounts(stepEnd);
  }
}

void World::advanceTo(uint64_t timeNs) {
  if (timeNs <= now_) return;
  // The hand pushes the incoming tip in at its own time, however the world is looked at.
  if (incoming_ && incoming_->first <= timeNs) {
    now_ = std::max(incoming_->first, now_);
    integrateTo(static_cast<double>(now_));
    finishTipChange();
  }
  now_ = timeNs;
  // Energy is gathered lazily: at step ends and whenever the drive changes, never in pieces that
  // depend on when the world is looked at (the sums would round differently).
  if (timeNs >= nextStepNs_) integrateTo(static_cast<double>(timeNs), false);
}

// Adds the stretch not yet gathered without storing it, so reading the total does not alter later
// sums.
double World::heaterHighNs() const {
  return highNs_ + drive_.highTimeBetween(gatheredToNs_, static_cast<double>(now_));
}

double World::heaterEnergyJ() const {
  return energyJ_ + heaterPowerW() *
                        drive_.highTimeBetween(gatheredToNs_, static_cast<double>(now_)) / kNsPerS;
}

void World::refreshTrueCounts(double fromNs) {
  trueCounts_.set(fromNs, tip_ ? tip_->curve.countsAt(thermal_.state().sensorC - p_.ambientC)
                               : p_.openInputCounts);
}

double World::amplifierFaultCountsAt(double t) const {
  switch (fault_.kind) {
    case SensorFault::Kind::amplifierStuck: return fault_.stuckCounts;
    case SensorFault::Kind::amplifierDrift:
      return std::clamp(driftOriginCounts_ + fault_.driftCountsPerS * (t - driftSinceNs_) / kNsPerS,
                        0.0, kFullScaleCounts);
    default: return 0.0;
  }
}

double World::amplifierOutputNow() const {
  switch (fault_.kind) {
    case SensorFault::Kind::amplifierStuck:
    case SensorFault::Kind::amplifierDrift: return amplifierFaultCounts();
    default: break;
  }
  if (!tip_) return p_.openInputCounts;
  return fault_.kind == SensorFault::Kind::thermocoupleShort ? 0.0 : trueCounts_.latest();
}

uint16_t World::tipCounts(double t, double noise) {
  if (fault_.kind == SensorFault::Kind::amplifierStuck ||
      fault_.kind == SensorFault::Kind::amplifierDrift) {
    return clampCounts(amplifierFaultCountsAt(t) + noise);
  }
  if (tip_ && fault_.kind == SensorFault::Kind::thermocoupleShort) return clampCounts(noise);
  if (!tip_) return clampCounts(p_.openInputCounts + noise);
  // A sample is asked for late (see AdcDma::setEveryWord): it gets the gate and the true reading
  // of its own time.
  const GateSpan& gate = gate_.at(t);
  if (gate.drive.levelAt(t)) return static_cast<uint16_t>(kFullScaleCounts);
  double counts = trueCounts_.at(t);
  const double lastOff = std::max(gate.changeFallNs, gate.drive.lastFallingEdge(t));
  if (lastOff >= 0.0) {
    const double sinceTaus = (t - lastOff) / p_.amplifierRecoveryNs;
    if (sinceTaus < kRecoveryHorizonTaus)
      counts += (kFullScaleCounts - counts) * std::exp(-sinceTaus);
  }
  return clampCounts(counts + noise);
}

uint16_t World::sampleAnalog(Pin pin, uint64_t timeNs) {
  if (timeNs > now_) advanceTo(timeNs);
  const AnalogInput& input = analog_[pin.key() % kAnalogKeys];
  if (!input.wired) return 0;  // nothing else is wired to an analog input
  // The noise of a sample is the input's and the instant's: the same however late it is asked.
  const double noise = noise_.triangularScaled(input.noiseScale, timeNs * kAnalogKeys + pin.key());
  if (input.tip) return tipCounts(static_cast<double>(timeNs), noise);
  return clampCounts(input.counts + noise);
}

void World::outputChanged(Pin pin, bool level, uint64_t timeNs) {
  advanceTo(timeNs);
  // An empty log counts as low, so a first low level or a repeated level is not an edge.
  if (pin != pins::kBuzzer || buzzerLevel() == level) return;
  // Dropping the older half keeps the log bounded and its last level correct.
  if (buzzer_.size() >= kBuzzerEventsKept) {
    buzzer_.erase(buzzer_.begin(), buzzer_.begin() + kBuzzerEventsKept / 2);
  }
  buzzer_.push_back({timeNs, level});
  ++buzzerEdges_;
}

void World::heaterDriveChanged(const PwmDrive& drive, uint64_t timeNs) {
  advanceTo(timeNs);
  const double t = static_cast<double>(timeNs);
  integrateTo(t);
  if (drive_.levelAt(t) && !drive.levelAt(t)) lastDriveOffNs_ = t;
  drive_ = drive;
  gate_.set(t, GateSpan{drive, lastDriveOffNs_});
}

void World::setInHand(bool inHand, std::optional<uint64_t> atNs) {
  inputs_.schedule(atNs.value_or(now_), pins::kWake, inHand);
}

void World::setLoad(double wattsPerKelvin) {
  loadWPerK_ = wattsPerKelvin;
  // Drops the pending end of a touch, which would otherwise overwrite this load later.
  loadEnds_.reset();
}

void World::touchJoint(double wattsPerKelvin, uint64_t durationNs) {
  // The present load is saved before it is replaced, for integrateTo() to restore when the time is
  // up.
  loadEnds_ = std::make_pair(now_ + durationNs, loadWPerK_);
  loadWPerK_ = wattsPerKelvin;
}

void World::removeTip() {
  integrateTo(static_cast<double>(now_));
  tip_.reset();
  incoming_.reset();
  refreshTrueCounts(static_cast<double>(now_));
}

void World::insertTip(const SimTip& tip, std::optional<double> startC) {
  integrateTo(static_cast<double>(now_));
  tip_ = tip;
  incoming_.reset();
  thermal_.setAll(startC.value_or(p_.ambientC));
  refreshTrueCounts(static_cast<double>(now_));
}

void World::returnTip(const SimTip& tip) {
  integrateTo(static_cast<double>(now_));
  tip_ = tip;
  incoming_.reset();
  refreshTrueCounts(static_cast<double>(now_));
}

void World::changeTip(const SimTip& tip, uint64_t outNs) {
  integrateTo(static_cast<double>(now_));
  tip_.reset();
  thermal_.setAll(p_.ambientC);  // from here on the thermal state is the new tip's, in the hand
  refreshTrueCounts(static_cast<double>(now_));
  incoming_ = std::make_pair(now_ + outNs, tip);
  if (outNs == 0) finishTipChange();
}

void World::finishTipChange() {
  tip_ = incoming_->second;
  incoming_.reset();
  refreshTrueCounts(static_cast<double>(now_));
}

// Heater power does not depend on ambient, so no energy is gathered first; the step under way runs
// wholly at the new value. The tip reading changes too, being a rise above ambient.
void World::setAmbient(double celsius) {
  p_.ambientC = celsius;
  refreshStaticCounts();
}

void World::setFault(const SensorFault& fault) {
  integrateTo(static_cast<double>(now_));  // energy up to now at the old heater state
  const double present = amplifierOutputNow();
  fault_ = fault;
  if (fault.kind == SensorFault::Kind::amplifierDrift) {
    driftOriginCounts_ = fault.driftFromCounts >= 0.0 ? fault.driftFromCounts : present;
    driftSinceNs_ = static_cast<double>(now_);
  }
}

void World::setSupply(double volts) {
  // Power goes with the square of the voltage (at 8 ohms, 24 V gives 72 W and 12 V gives 18 W), so
  // earlier gate time must be booked at the old supply.
  integrateTo(static_cast<double>(now_));
  p_.supplyV = volts;
  refreshStaticCounts();
}

}  // namespace tipctl::world
