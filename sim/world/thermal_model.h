// Lumped thermal model of a cartridge tip: heater, sensor junction and tip body, losing heat to
// still air and, while a joint is touched, to a heat sink.
#pragma once

namespace tipctl::world {

// Defaults: at a constant 72 W the sensor goes from 25 C to 300 C in about 8 s, it lags the heater
// by about 1 s, and holding the sensor at 300 C in still air takes about 7 W (tip body ~293 C).
struct ThermalParams {
  double heaterCapacityJPerK = 0.3;
  double sensorCapacityJPerK = 0.5;
  double bodyCapacityJPerK = 1.4;
  double heaterToSensorWPerK = 2.0;
  double sensorToBodyWPerK = 1.0;
  double bodyToAirWPerK = 0.0261;
};

struct ThermalState {
  double heaterC;
  double sensorC;
  double bodyC;
};

class ThermalModel {
 public:
  ThermalModel(const ThermalParams& params, double startC)
      : p_(params), s_{startC, startC, startC} {}

  // Integrates dt seconds with `heaterPowerW` into the heater node, the body losing heat to air
  // at `ambientC` and through `loadWPerK` to a heat sink at `sinkC`.
  void step(double dtS, double heaterPowerW, double ambientC, double loadWPerK, double sinkC);

  const ThermalState& state() const { return s_; }
  void setAll(double c) { s_ = {c, c, c}; }

 private:
  ThermalParams p_;
  ThermalState s_;
};

}  // namespace tipctl::world
