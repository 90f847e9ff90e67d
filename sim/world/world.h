// The world outside the chip: the tip (thermal model, thermocouple amplifier, true curve), the
// cold-junction thermistor, supply and reference inputs, the knob, the stand switch and the
// buzzer. A chip model drives it through ChipSide; tests and apps work its controls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "chip_side.h"
#include "input_timeline.h"
#include "knob.h"
#include "noise.h"
#include "recent_past.h"
#include "thermal_model.h"
#include "thermistor.h"
#include "tip_curve.h"

namespace tipctl::world {

struct WorldParams {
  uint64_t seed = 1;
  double ambientC = 25.0;  // air, heat sink of a touched joint, and the cold junction
  double supplyV = 24.0;
  double heaterOhms = 8.0;  // 72 W at 24 V while the gate is high
  ThermalParams thermal{};
  ThermistorParams thermistor{};
  uint64_t thermalStepNs = 1'000'000;  // integration step of the thermal model
  // Thermocouple amplifier: saturated (4095) while the heater is driven, recovering towards the
  // true reading with this time constant after the gate falls.
  double amplifierRecoveryNs = 50'000.0;
  double openInputCounts = 4060.0;           // tip removed: the input floats near full scale
  double tipNoiseCounts = 3.0;               // amplitude of the triangular noise on the tip input
  double otherNoiseCounts = 1.0;             // on the thermistor, supply and reference inputs
  double supplyDividerRatio = 10.0 / 110.0;  // 100k over 10k: 24 V reads about 2.18 V
  double referenceV = 2.5;
  double adcReferenceV = 3.3;  // counts = 4095 * V / 3.3
  KnobParams knob{};
  bool inHandAtStart = false;  // the stand switch's level at power-up (no edge is seen)
};

// A failure of the tip's sensing or heating, as a test or a scenario injects it.
struct SensorFault {
  enum class Kind : uint8_t {
    none,
    thermocoupleShort,  // the tip's thermocouple shorted: the amplifier reads 0 whatever the heat
    amplifierStuck,     // the amplifier's output stuck at `stuckCounts`, tip or no tip
    heaterOpen,         // the heater winding broken: the gate switches, no power flows
    amplifierDrift,     // the amplifier's output moving at `driftCountsPerS`, tip or no tip,
                        // from `driftFromCounts` (negative: from what it reads when the fault
                        // starts), until it meets 0 or full scale
  };
  Kind kind = Kind::none;
  uint16_t stuckCounts = 0;
  double driftCountsPerS = 0.0;
  double driftFromCounts = -1.0;
};

// A tip changed by hand (`World::changeTip`) is out of the iron this long: the hand pulls the hot
// one, puts it in the holder and pushes the cold one in.
inline constexpr uint64_t kTipChangeOutNs = 1'000'000'000;

// One change of an output pin.
struct LevelEvent {
  uint64_t timeNs;
  bool level;
};

class World final : public ChipSide {
 public:
  explicit World(const WorldParams& params = {}, const SimTip& tip = simTip("B"));

  // ---- ChipSide
  uint16_t sampleAnalog(Pin pin, uint64_t timeNs) override;
  bool inputLevel(Pin pin) const override { return inputs_.level(pin); }
  uint64_t nextInputChange() const override { return inputs_.nextTime(); }
  std::optional<InputChange> takeInputChange(uint64_t timeNs) override {
    return inputs_.take(timeNs);
  }
  void outputChanged(Pin pin, bool level, uint64_t timeNs) override;
  void heaterDriveChanged(const PwmDrive& drive, uint64_t timeNs) override;
  void advanceTo(uint64_t timeNs) override;

  // ---- controls (take effect at now() unless a start time is given)
  uint64_t now() const { return now_; }
  Knob& knob() { return knob_; }
  // Turns / presses starting now (or after the knob's previous action); return the finish time.
  uint64_t turnKnob(int detents) { return knob_.turn(detents, now_); }
  uint64_t pressButton(uint64_t holdNs) { return knob_.press(holdNs, now_); }
  uint64_t pressAndTurn(int detents) { return knob_.pressAndTurn(detents, now_); }
  // Stand switch: in the hand (wake input high) or in the stand (low), from atNs (default now).
  void setInHand(bool inHand, std::optional<uint64_t> atNs = std::nullopt);
  bool inHand() const { return inputs_.plannedLevel(pins::kWake); }
  // Schedules any input pin change (for odd cases the controls do not cover).
  void scheduleInput(Pin pin, bool level, uint64_t atNs) { inputs_.schedule(atNs, pin, level); }
  // A thermal load on the tip body (touching a joint): extra conductance to the ambient heat sink,
  // from now on; 0 removes it. touchJoint applies it for a while.
  void setLoad(double wattsPerKelvin);
  void touchJoint(double wattsPerKelvin, uint64_t durationNs);
  // The tip out of the iron keeps its heat and cools in still air (its thermal state goes on).
  void removeTip();
  // Inserts a tip whose three nodes all start at startC (default: ambient): a tip from the drawer.
  void insertTip(const SimTip& tip, std::optional<double> startC = std::nullopt);
  // Puts the tip that was taken out back in, with the heat it kept.
  void returnTip(const SimTip& tip);
  // Changes the tip as a hand does: the one in the iron comes out now (its heat leaves with it)
  // and `tip`, cold from the drawer, goes in `outNs` later. Removing, inserting or returning a
  // tip meanwhile takes over from the hand.
  void changeTip(const SimTip& tip, uint64_t outNs = kTipChangeOutNs);
  // The tip the hand is about to push in, if a change is under way.
  const SimTip* incomingTip() const { return incoming_ ? &incoming_->second : nullptr; }
  void setAmbient(double celsius);
  void setSupply(double volts);
  // The fault stays until another one (or Kind::none) is set; it survives tip changes.
  void setFault(const SensorFault& fault);

  // ---- observations
  bool tipPresent() const { return tip_.has_value(); }
  const SimTip* tip() const { return tip_ ? &*tip_ : nullptr; }
  const ThermalState& thermal() const { return thermal_.state(); }
  // What a tip thermometer reads; also of a tip out of the iron.
  double tipBodyC() const { return thermal_.state().bodyC; }
  double sensorC() const { return thermal_.state().sensorC; }
  double ambientC() const { return p_.ambientC; }
  // Counts the amplifier would give with the heater off and no noise (the tip's true reading).
  double trueTipCounts() const { return trueCounts_.latest(); }
  const PwmDrive& heaterDrive() const { return drive_; }
  bool heaterLevel() const { return drive_.levelAt(static_cast<double>(now_)); }
  double heaterPowerW() const {
    const bool conducts = tip_ && fault_.kind != SensorFault::Kind::heaterOpen;
    return conducts ? p_.supplyV * p_.supplyV / p_.heaterOhms : 0.0;
  }
  const SensorFault& fault() const { return fault_; }
  // What a stuck or drifting amplifier reads now, without noise (0 for other faults).
  double amplifierFaultCounts() const { return amplifierFaultCountsAt(static_cast<double>(now_)); }
  // Heater energy delivered and gate high time since the world was made (up to now()).
  double heaterEnergyJ() const;
  double heaterHighNs() const;
  // The latest buzzer edges (at most kBuzzerEventsKept: a long run keeps a bounded log) and how
  // many there were in all.
  static constexpr size_t kBuzzerEventsKept = 4096;
  const std::vector<LevelEvent>& buzzerEvents() const { return buzzer_; }
  uint64_t buzzerEdgeCount() const { return buzzerEdges_; }
  bool buzzerLevel() const { return !buzzer_.empty() && buzzer_.back().level; }
  const WorldParams& params() const { return p_; }

 private:
  // Completes the thermal steps that end by t; with partialStep also gathers the heater's energy
  // of the step under way up to t (before the drive or the tip changes).
  void integrateTo(double t, bool partialStep = true);
  void refreshStaticCounts();
  // The true reading from `fromNs` on (the ones before it are kept for late samples).
  void refreshTrueCounts(double fromNs);
  uint16_t clampCounts(double counts) const;
  // The tip input at t, with the sample's noise.
  uint16_t tipCounts(double t, double noise);
  double amplifierFaultCountsAt(double t) const;
  // The amplifier's output heater-off and without noise at now(), whatever the fault.
  double amplifierOutputNow() const;
  void finishTipChange();

  WorldParams p_;
  KeyedNoise noise_;
  InputTimeline inputs_;
  Knob knob_;
  std::optional<SimTip> tip_;
  ThermalModel thermal_;
  // How long the world remembers its inputs' past: far longer than an ADC word can be written
  // after its sampling instant (the ring's span, 0.7 ms).
  static constexpr double kRememberedNs = 5e6;
  // The gate's waveform, and the latest fall a change of waveform caused up to it.
  struct GateSpan {
    PwmDrive drive;
    double changeFallNs;
  };
  PwmDrive drive_ = PwmDrive::off();
  double lastDriveOffNs_ = -1.0;  // latest gate fall caused by a change of waveform
  RecentPast<GateSpan> gate_{GateSpan{PwmDrive::off(), -1.0}, kRememberedNs};
  uint64_t now_ = 0;
  // Thermal integration: whole steps up to stepStartNs_, energy gathered up to gatheredToNs_.
  double stepStartNs_ = 0.0;
  uint64_t nextStepNs_ = 0;  // first time at which the current step is complete
  double gatheredToNs_ = 0.0;
  double stepEnergyJ_ = 0.0;
  double energyJ_ = 0.0;
  double highNs_ = 0.0;
  double loadWPerK_ = 0.0;
  std::optional<std::pair<uint64_t, double>> loadEnds_;  // (time, load after)
  RecentPast<double> trueCounts_{0.0, kRememberedNs};    // tip curve at the sensor temperature
  // The analog inputs by Pin::key(): the steady ones' counts, and their noise's scale.
  struct AnalogInput {
    double counts = 0.0;
    double noiseScale = 0.0;
    bool tip = false;  // the tip's amplifier (tipCounts)
    bool wired = false;
  };
  static constexpr size_t kAnalogKeys = 64;  // more than any Pin::key()
  std::array<AnalogInput, kAnalogKeys> analog_{};
  std::vector<LevelEvent> buzzer_;
  uint64_t buzzerEdges_ = 0;
  SensorFault fault_{};
  double driftOriginCounts_ = 0.0;
  double driftSinceNs_ = 0.0;
  std::optional<std::pair<uint64_t, SimTip>> incoming_;  // (time, tip) of a change by hand
};

}  // namespace tipctl::world
