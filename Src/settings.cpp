// The settings record in RAM and the factory profiles (the flash store is settings_store.cpp).
#include "settings.h"

#include <cstring>

#include "pid.h"

#ifndef TIPCTL_FACTORY_PROFILE
#error "TIPCTL_FACTORY_PROFILE (1 or 2) selects the factory defaults"
#endif
static_assert(TIPCTL_FACTORY_PROFILE == 1 || TIPCTL_FACTORY_PROFILE == 2,
              "TIPCTL_FACTORY_PROFILE must be 1 or 2");

systemSettings_t systemSettings;
pid_values_t currentPID;
ironBoost_t currentBoostSettings;
ironSleep_t currentSleepSettings;

namespace {

struct TipDefaults {
  uint16_t calADC_At_200;
  uint16_t calADC_At_300;
  uint16_t calADC_At_400;
  double Kp;
  double Ki;
  double Kd;
};

// A named factory tip after slot 0: three characters and the terminating zero.
struct NamedTip {
  char name[4];
  TipDefaults values;
};

struct FactoryProfile {
  uint16_t sleepTemperature;
  uint8_t numberOfTips;
  TipDefaults slotDefault;  // every slot, before the named tips get their own values
  uint8_t namedTipCount;    // slots 1..namedTipCount
  NamedTip namedTips[3];
};

// The gains are what a completed AUTO gives on the simulated tip that follows each calibration,
// rounded to three digits; D24 keeps gains of its own, which hold every target as well. Each
// tip's integral limits follow from its Ki (fittedIntegralMax).
constexpr FactoryProfile factoryProfile1 = {
    100,
    4,
    {1300, 2000, 3000, 0.0183, 0.0233, 0},
    3,
    {
        {"B  ", {1221, 1904, 2586, 0.0187, 0.0227, 0}},
        {"BC2", {1463, 2313, 3162, 0.0161, 0.0206, 0}},
        {"D24", {1268, 1932, 3598, 0.02, 0.0025, 0}},
    },
};

constexpr FactoryProfile factoryProfile2 = {
    150,
    2,
    {390, 625, 883, 0.0381, 0.0393, 0},
    1,
    {
        {"010", {390, 625, 883, 0.0381, 0.0393, 0}},
    },
};

constexpr const FactoryProfile& selectedProfile() {
  if constexpr (TIPCTL_FACTORY_PROFILE == 2) {
    return factoryProfile2;
  } else {
    return factoryProfile1;
  }
}

constexpr uint8_t DEFAULT_CONTRAST = 127;
constexpr uint16_t DEFAULT_BOOST_TEMPERATURE = 400;
constexpr uint16_t DEFAULT_BOOST_TIME = 60;
constexpr uint16_t DEFAULT_SLEEP_TIME = 0;
constexpr uint16_t DEFAULT_STANDBY_TIME = 5;
constexpr char DEFAULT_TIP_NAME[TIP_NAME_SIZE] = "DFLT";
constexpr double DEFAULT_PID_MAX = 1.0;
constexpr double DEFAULT_PID_MIN = 0.0;
constexpr uint8_t DEFAULT_CURRENT_TIP = 1;
constexpr uint16_t DEFAULT_SET_TEMPERATURE = 320;

void applyTipDefaults(tipData& tip, const TipDefaults& values) {
  tip.calADC_At_200 = values.calADC_At_200;
  tip.calADC_At_300 = values.calADC_At_300;
  tip.calADC_At_400 = values.calADC_At_400;
  tip.PID.Kp = values.Kp;
  tip.PID.Ki = values.Ki;
  tip.PID.Kd = values.Kd;
  tip.PID.maxI = fittedIntegralMax(DEFAULT_PID_MAX - DEFAULT_PID_MIN, values.Ki);
  tip.PID.minI = fittedIntegralMin(tip.PID.maxI);
}

}  // namespace

void resetSettings(void) {
  const FactoryProfile& profile = selectedProfile();
  systemSettings.version = SETTINGSVERSION;
  systemSettings.contrast = DEFAULT_CONTRAST;
  systemSettings.boost.temperature = DEFAULT_BOOST_TEMPERATURE;
  systemSettings.boost.time = DEFAULT_BOOST_TIME;
  systemSettings.sleep.sleepTime = DEFAULT_SLEEP_TIME;
  systemSettings.sleep.standbyTime = DEFAULT_STANDBY_TIME;
  systemSettings.sleep.sleepTemperature = profile.sleepTemperature;
  std::memcpy(systemSettings.ironTips[0].name, DEFAULT_TIP_NAME, sizeof(DEFAULT_TIP_NAME));
  for (tipData& tip : systemSettings.ironTips) {
    applyTipDefaults(tip, profile.slotDefault);
    tip.PID.max = DEFAULT_PID_MAX;
    tip.PID.min = DEFAULT_PID_MIN;
  }
  for (uint8_t k = 0; k < profile.namedTipCount; ++k) {
    tipData& tip = systemSettings.ironTips[1 + k];
    // Four bytes only: the fifth name byte keeps what was there.
    std::memcpy(tip.name, profile.namedTips[k].name, sizeof(profile.namedTips[k].name));
    applyTipDefaults(tip, profile.namedTips[k].values);
  }
  systemSettings.currentNumberOfTips = profile.numberOfTips;
  systemSettings.currentTip = DEFAULT_CURRENT_TIP;
  systemSettings.setTemperature = DEFAULT_SET_TEMPERATURE;
}
