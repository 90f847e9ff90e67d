// Boots a fresh station over a settings page file and prints what the firmware restored, one
// key=value per line: the second half of a power cycle, run in a process of its own.
#include <cstdio>

#include "iron.h"
#include "settings.h"
#include "ssd1306.h"
#include "station/station.h"
#include "tempsensors.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <settings page file>\n", argv[0]);
    return 2;
  }
  auto config = tipctl::sim::StationConfig::forProfile(TIPCTL_FACTORY_PROFILE);
  config.flashFile = argv[1];
  tipctl::sim::Station station(config);
  station.runForMs(1500);
  const tipData* tip = getCurrentTip();
  std::printf("contrast=%u\n", getContrast());
  std::printf("boost.temperature=%u\nboost.time=%u\n", currentBoostSettings.temperature,
              currentBoostSettings.time);
  std::printf("sleep.sleepTime=%u\nsleep.sleepTemperature=%u\nsleep.standbyTime=%u\n",
              currentSleepSettings.sleepTime, currentSleepSettings.sleepTemperature,
              currentSleepSettings.standbyTime);
  std::printf("pid.Kp=%.10g\npid.Ki=%.10g\npid.Kd=%.10g\n", currentPID.Kp, currentPID.Ki,
              currentPID.Kd);
  std::printf("tips=%u\ncurrentTip=%u\ntip.name=%s\n", systemSettings.currentNumberOfTips,
              systemSettings.currentTip, tip->name);
  for (unsigned k = 0; k < systemSettings.currentNumberOfTips && k < MAX_TIPS; k++) {
    std::printf("tip%u.name=%s\n", k, systemSettings.ironTips[k].name);
  }
  std::printf("cal=%u,%u,%u\n", tip->calADC_At_200, tip->calADC_At_300, tip->calADC_At_400);
  std::printf("pid.max=%.10g\npid.min=%.10g\npid.maxI=%d\npid.minI=%d\n", currentPID.max,
              currentPID.min, currentPID.maxI, currentPID.minI);
  return station.halted() ? 1 : 0;
}
