// The settings record in RAM, the factory profiles, and the ranges a restored record is held to
// (the flash store is settings_store.cpp).
#include "settings.h"

#include <cstring>

#include "pid.h"
#include "station_exports.h"

#ifndef TIPCTL_FACTORY_PROFILE
#error "TIPCTL_FACTORY_PROFILE (1 or 2) selects the factory defaults"
#endif
// Builds the factory settings in RAM from one of two constant tables, chosen at compile time.
// resetSettings gives every tip slot the profile's common values first and then overwrites the
// named slots, so the two passes must keep that order. It fills only systemSettings; the three
// working copies keep their contents until other code loads them. restoreSettings calls it when
// flash holds no acceptable record, and saves the result right after.
static_assert(TIPCTL_FACTORY_PROFILE == 1 || TIPCTL_FACTORY_PROFILE == 2,
              "TIPCTL_FACTORY_PROFILE must be 1 or 2");

systemSettings_t systemSettings;
pid_values_t currentPID;
ironBoost_t currentBoostSettings;
ironSleep_t currentSleepSettings;

namespace {

// The profiles fill this by position, with Ki before Kd, whereas setupPID takes Kd first: in
// {1300, 2000, 3000, 0.0003, 0.0025, 0} the 0.0025 is Ki.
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
  // Counts slot 0 too, so it equals namedTipCount + 1 in both profiles: 4 for three named tips, 2
  // for one.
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

// The profile this image was built for, kept in the image so that tools can tell.
const uint8_t factoryProfileNumber = TIPCTL_FACTORY_PROFILE;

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
// Slot 1 is the first named tip; both profiles have at least two slots in use.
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

// The output limits every slot gets, whichever tip it holds (its integral limits follow its Ki).
void applyOutputLimitDefaults(pid_values_t& pid) {
  pid.max = DEFAULT_PID_MAX;
  pid.min = DEFAULT_PID_MIN;
}

}  // namespace

STATION_EXPORT_VALUE(tipctl_export_factory_profile, station_export_name::kFactoryProfile,
                     factoryProfileNumber);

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
    applyOutputLimitDefaults(tip.PID);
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

// ---- the ranges of a restored record -----------------------------------------------------------

namespace {

// The calibration is read as the tip's reading rising with its temperature; points that do not
// rise, or that lie beyond what the ADC can read, put the heat where the reading does not show it.
bool calibrationSound(const tipData& tip) {
  return soundCalibration(tip.calADC_At_200, tip.calADC_At_300, tip.calADC_At_400);
}

// The controller must be able to switch the heater off: a floor above 0 either changes nothing
// (below the drive stage's offset) or holds the heater on whatever the reading says. Nothing in
// the station writes another floor, nor a ceiling above full output. NaN fails every comparison.
bool outputLimitsSound(const pid_values_t& pid) {
  return pid.min == 0.0 && pid.max > 0.0 && pid.max <= 1.0;
}

// A negative gain turns the loop's feedback round. The accumulator starts every step from 0
// (setupPID, resetPID), so its limits must lie around 0: a range above 0 would act as a floor.
bool tuningSound(const pid_values_t& pid) {
  auto gainSound = [](double gain) { return gain >= 0.0 && gain <= SETTINGS_GAIN_MAX; };
  return gainSound(pid.Kp) && gainSound(pid.Ki) && gainSound(pid.Kd) && pid.minI <= 0 &&
         pid.maxI >= 0 && pid.minI < pid.maxI;
}

bool nameTerminated(const tipData& tip) {
  return std::memchr(tip.name, '\0', sizeof(tip.name)) != nullptr;
}

// The factory values of the tip named as `tip` is, or the profile's slot default (which every
// slot gets before the named tips get their own, and which a tip added later starts from).
const TipDefaults& factoryValuesOf(const tipData& tip) {
  const FactoryProfile& profile = selectedProfile();
  for (uint8_t k = 0; k < profile.namedTipCount; ++k) {
    const NamedTip& named = profile.namedTips[k];
    if (std::strncmp(tip.name, named.name, sizeof(named.name)) == 0) return named.values;
  }
  return profile.slotDefault;
}

// Every slot's values are held to the ranges, in use or not: a tip added later starts from what
// its slot holds. Only the names of the tips in use are shown and compared.
bool repairTip(tipData& tip, bool inUse) {
  bool changed = false;
  if (!calibrationSound(tip) || !outputLimitsSound(tip.PID) || !tuningSound(tip.PID)) {
    applyTipDefaults(tip, factoryValuesOf(tip));
    applyOutputLimitDefaults(tip.PID);
    changed = true;
  }
  if (inUse && !nameTerminated(tip)) {
    tip.name[TIP_NAME_SIZE - 1] = '\0';  // the four characters the screens show
    changed = true;
  }
  return changed;
}

// Gives `field` the factory value unless it is at most `max`; returns whether it changed.
bool repairAtMost(uint16_t& field, uint16_t max, uint16_t factory) {
  if (field <= max) return false;
  field = factory;
  return true;
}

}  // namespace

uint8_t repairSettings(void) {
  const FactoryProfile& profile = selectedProfile();
  systemSettings_t& s = systemSettings;
  bool changed = false;
  changed |= repairAtMost(s.boost.temperature, SETTINGS_TEMPERATURE_MAX, DEFAULT_BOOST_TEMPERATURE);
  changed |= repairAtMost(s.sleep.sleepTime, SETTINGS_SLEEP_TIME_MAX, DEFAULT_SLEEP_TIME);
  changed |= repairAtMost(s.sleep.standbyTime, SETTINGS_STANDBY_TIME_MAX, DEFAULT_STANDBY_TIME);
  changed |=
      repairAtMost(s.sleep.sleepTemperature, SETTINGS_TEMPERATURE_MAX, profile.sleepTemperature);
  changed |= repairAtMost(s.setTemperature, SETTINGS_TEMPERATURE_MAX, DEFAULT_SET_TEMPERATURE);
  if (s.currentNumberOfTips < 1 || s.currentNumberOfTips > MAX_TIPS) {
    s.currentNumberOfTips = profile.numberOfTips;
    changed = true;
  }
  if (s.currentTip >= s.currentNumberOfTips) {
    s.currentTip = DEFAULT_CURRENT_TIP < s.currentNumberOfTips ? DEFAULT_CURRENT_TIP : 0;
    changed = true;
  }
  for (uint8_t k = 0; k < MAX_TIPS; ++k) {
    changed |= repairTip(s.ironTips[k], k < s.currentNumberOfTips);
  }
  return changed ? 1 : 0;
}
