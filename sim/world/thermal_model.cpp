// Explicit integration of the three-node tip model (stable for steps well below 0.1 s).
#include "thermal_model.h"

namespace tipctl::world {

void ThermalModel::step(double dtS, double heaterPowerW, double ambientC, double loadWPerK,
                        double sinkC) {
  const double heaterToSensorW = p_.heaterToSensorWPerK * (s_.heaterC - s_.sensorC);
  const double sensorToBodyW = p_.sensorToBodyWPerK * (s_.sensorC - s_.bodyC);
  const double bodyLossW =
      p_.bodyToAirWPerK * (s_.bodyC - ambientC) + loadWPerK * (s_.bodyC - sinkC);
  s_.heaterC += (heaterPowerW - heaterToSensorW) / p_.heaterCapacityJPerK * dtS;
  s_.sensorC += (heaterToSensorW - sensorToBodyW) / p_.sensorCapacityJPerK * dtS;
  s_.bodyC += (sensorToBodyW - bodyLossW) / p_.bodyCapacityJPerK * dtS;
}

}  // namespace tipctl::world
