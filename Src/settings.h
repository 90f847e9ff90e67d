// The settings record, its parts shared by the control core, and its store in the last flash page.
#pragma once

#include <cstddef>
#include <cstdint>

// Layout version of the stored record; any other value in flash means "no settings".
constexpr uint8_t SETTINGSVERSION = 2;
// The 1 KiB page that starts 63 KiB into the program flash; its backup page is the one below.
constexpr uint32_t FLASH_ADDR = 0x8000000u | 64512u;
// Number of tip slots in the record.
constexpr uint8_t MAX_TIPS = 10;
// Room for a tip name: four characters and the terminating zero.
constexpr size_t TIP_NAME_SIZE = 5;

// The ranges of the record's values, as the station itself writes them: its editors stop at these
// limits, and its calibration flow, its tuner and both factory profiles stay inside them. A
// restored record is held to the same ranges (repairSettings).
// Set, boost and sleep temperatures, degrees C (0 turns the heater off).
constexpr uint16_t SETTINGS_TEMPERATURE_MAX = 450;
// Sleep time in seconds, standby time in minutes.
constexpr uint16_t SETTINGS_SLEEP_TIME_MAX = 999;
constexpr uint16_t SETTINGS_STANDBY_TIME_MAX = 999;
// Calibration points are tip ADC counts: at most the full scale of the 12-bit conversion.
constexpr uint16_t TIP_ADC_FULL_SCALE = 4095;
// Largest PID gain a record may hold. The gain editors show up to 0.65535; the tuner's largest
// results are far smaller than this bound even at their arithmetic extreme (a swing of one count
// and a period of one tick give Kp 0.33 / pi and Ki 2000 times that).
constexpr double SETTINGS_GAIN_MAX = 1000.0;

// Boost mode: a temporary higher set temperature.
typedef struct {
  uint16_t temperature;  // degrees C while boosting
  uint16_t time;         // seconds that boost lasts
} ironBoost_t;

// Sleep and standby after inactivity in set mode.
typedef struct {
  uint16_t sleepTime;         // seconds without activity before sleep
  uint16_t standbyTime;       // minutes without activity before standby
  uint16_t sleepTemperature;  // degrees C while asleep; 0 turns the heater off
} ironSleep_t;

// Tuning of the PID controller; works on ADC counts, outputs a fraction of full power.
typedef struct {
  double max;    // upper output limit
  double min;    // lower output limit
  double Kp;     // output per count of error
  double Ki;     // output per count-second of accumulated error
  double Kd;     // output per count/second of error change
  int16_t maxI;  // upper limit of the integral accumulator, count-seconds
  int16_t minI;  // lower limit of the integral accumulator
} pid_values_t;

// One tip: its three calibration points, its name and its PID tuning.
typedef struct {
  uint16_t calADC_At_200;  // thermocouple counts at 200 C above the cold junction
  uint16_t calADC_At_300;
  uint16_t calADC_At_400;
  char name[TIP_NAME_SIZE];
  pid_values_t PID;
} tipData;

// The whole record; the type and its one global instance share the name, as the flash image does.
typedef struct systemSettings {
  uint8_t version;
  uint8_t contrast;
  ironBoost_t boost;
  ironSleep_t sleep;
  tipData ironTips[MAX_TIPS];
  uint8_t currentNumberOfTips;  // slots in use, counted from slot 0
  uint8_t currentTip;           // index of the selected tip
  uint16_t setTemperature;      // the user's set temperature, degrees C
} systemSettings_t;

// The in-memory layout is the flash format: every offset below is fixed by pages already stored.
static_assert(sizeof(ironBoost_t) == 4);
static_assert(offsetof(ironBoost_t, temperature) == 0 && offsetof(ironBoost_t, time) == 2);
static_assert(sizeof(ironSleep_t) == 6);
static_assert(offsetof(ironSleep_t, sleepTime) == 0 && offsetof(ironSleep_t, standbyTime) == 2 &&
              offsetof(ironSleep_t, sleepTemperature) == 4);
static_assert(sizeof(pid_values_t) == 48);
static_assert(offsetof(pid_values_t, max) == 0 && offsetof(pid_values_t, min) == 8 &&
              offsetof(pid_values_t, Kp) == 16 && offsetof(pid_values_t, Ki) == 24 &&
              offsetof(pid_values_t, Kd) == 32 && offsetof(pid_values_t, maxI) == 40 &&
              offsetof(pid_values_t, minI) == 42);
static_assert(sizeof(tipData) == 64);
static_assert(offsetof(tipData, calADC_At_200) == 0 && offsetof(tipData, calADC_At_300) == 2 &&
              offsetof(tipData, calADC_At_400) == 4 && offsetof(tipData, name) == 6 &&
              offsetof(tipData, PID) == 16);
static_assert(sizeof(systemSettings_t) == 664);
static_assert(offsetof(systemSettings_t, version) == 0 &&
              offsetof(systemSettings_t, contrast) == 1 && offsetof(systemSettings_t, boost) == 2 &&
              offsetof(systemSettings_t, sleep) == 6 &&
              offsetof(systemSettings_t, ironTips) == 16 &&
              offsetof(systemSettings_t, currentNumberOfTips) == 656 &&
              offsetof(systemSettings_t, currentTip) == 657 &&
              offsetof(systemSettings_t, setTemperature) == 658);
static_assert(sizeof(systemSettings_t) <= 1024, "the record must fit the settings page");

// The record in RAM, mirrored byte for byte in the flash page.
extern systemSettings_t systemSettings;

// Working copies the running system uses: the tuning being edited or about to be applied, and the
// boost and sleep settings in force (edits take effect at once, saved or not).
extern pid_values_t currentPID;
extern ironBoost_t currentBoostSettings;
extern ironSleep_t currentSleepSettings;

// Loads the record from flash: from the settings page, or from the backup page below it when a
// save was cut short; with neither holding a version-2 record, the factory defaults, which are
// then saved. A loaded record goes through repairSettings; a repaired one is saved at once.
void restoreSettings(void);
// Writes the whole RAM record to flash unless the settings page already holds it. Blocks until
// done; results are not checked. A cut at any instant leaves the old record or the new one.
void saveSettings(void);
// Overwrites the fields that the factory profile defines; everything else keeps its bytes.
void resetSettings(void);
// Holds the RAM record to what the station itself writes, giving every value outside it a sound
// one: a temperature, time, tip count or tip index out of range takes its factory value; a tip
// whose calibration points do not rise inside the ADC's range, whose output limits are not a floor
// of 0 under a ceiling in (0, 1], or whose tuning is not finite gains in 0..SETTINGS_GAIN_MAX
// with integral limits around 0 takes the factory values of the tip of its name (the profile's
// slot default for any other name); a tip in use whose name lacks its terminator is cut to four
// characters. Returns 1 if it changed anything; a sound record keeps every byte.
uint8_t repairSettings(void);
// Whether a tip's three calibration points (counts at 200, 300 and 400 C above the cold junction)
// rise with the temperature and lie inside the ADC's range.
constexpr bool soundCalibration(uint16_t at200, uint16_t at300, uint16_t at400) {
  return at200 < at300 && at300 < at400 && at400 <= TIP_ADC_FULL_SCALE;
}
// 1 when start-up found the stored record out of range and repaired it (and saved the repair),
// else 0.
uint8_t settingsRepaired(void);
