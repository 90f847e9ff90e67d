// Settings menu and the PID, contrast, boost and sleep editors; the tip screens are in
// tips_screen.cpp. Editors change the working copies live; SAVE stores them, CANCEL puts the
// stored values back.
#include "settings_screen.h"

#include <cmath>

#include "autoTune_PID.h"
#include "iron.h"
#include "oled.h"
#include "pid.h"
#include "screen.h"
#include "screen_builders.h"
#include "settings.h"
#include "ssd1306.h"
#include "tempsensors.h"
#include "tips_screen.h"
#include "ugui.h"
#include "widgets.h"

// A gain is edited as gain x GAIN_SCALE, shown with two decimals: 0.00001 per detent, gains up to
// 0.65535. That holds the factory tunings (Kd 0.00007 shows as 0.07) and the tuned ones (Kp about
// 0.02-0.04, Ki about 0.1-0.3); a larger gain shows at the limit.
static constexpr double GAIN_SCALE = 100000.0;
static constexpr uint8_t GAIN_DECIMALS = 2;
// A big step moves the gain by 0.001, which is one whole unit of the shown number.
static constexpr uint8_t GAIN_BIG_STEP = 100;
static constexpr uint16_t CONTRAST_MAX = 255;

static widget_t* combo;
// Set by autoPID and cleared by collectAutoTune; while it is set, pid_screenProcessInput withholds
// input from the widgets.
static uint8_t autoPIDRunning;
static iron_mode_t modeBKP;
static widget_t* autoTuneButton;
// Gains in force when AUTO was pressed; put back if the run is aborted.
static double kpBKP, kiBKP, kdBKP;

// The getters hand out the addresses of these mirrors, so they need static storage. They are
// refilled from the working copies on each read and are not the settings themselves.
static uint16_t KP, KI, KD;
static uint16_t CONTRAST;
static uint16_t BTIME, BTEMP;
static uint16_t SLEEPTIME, SLEEPTEMP, STANDBYTIME;

static char itemPID[] = "PID";
static char itemScreen[] = "SCREEN";
static char itemBoost[] = "BOOST";
static char itemSleep[] = "SLEEP";
static char itemTips[] = "TIPS";
static char itemCalibration[] = "CALIBRATION";
static char itemExit[] = "EXIT";

// --- gains ---------------------------------------------------------------------------------

static uint16_t gainMirror(double gain) {
  const double scaled = gain * GAIN_SCALE;
  // Written as a negated comparison so that NaN also gives 0, along with zero and negative gains;
  // lround below then sees only positive values that fit 16 bits.
  if (!(scaled > 0.0)) return 0;
  if (scaled >= UINT16_MAX) return UINT16_MAX;
  // Rounded rather than truncated, because a product such as 0.00007 x 100000 may land just under
  // 7 and would otherwise show one step too low.
  return static_cast<uint16_t>(std::lround(scaled));
}

// A step that leaves the shown value as it was (at the limit) leaves the gain alone too: a gain
// beyond the limit is not cut down by turning towards it.
static void setGain(double& gain, uint16_t& mirror, const void* value) {
  const uint16_t edited = *static_cast<const uint16_t*>(value);
  mirror = edited;
  // Comparing in mirror units also keeps digits finer than one step: a gain of 0.123456 mirrors as
  // 12346 and is not rewritten as 0.12346 when the edited value is still 12346. A gain of 0.9
  // mirrors as 65535 and stays until the value is turned down to 65534, which sets 0.65534.
  if (edited != gainMirror(gain)) {
    gain = edited / GAIN_SCALE;
  }
  setupPIDFromStruct();
}

// Each gain getter recomputes its mirror from currentPID, so values changed by CANCEL or by a
// tuning run appear at the next refresh without further steps.
static void* getKp(void) {
  KP = gainMirror(currentPID.Kp);
  return &KP;
}
static void setKp(void* value) { setGain(currentPID.Kp, KP, value); }
static void* getKi(void) {
  KI = gainMirror(currentPID.Ki);
  return &KI;
}
static void setKi(void* value) { setGain(currentPID.Ki, KI, value); }
static void* getKd(void) {
  KD = gainMirror(currentPID.Kd);
  return &KD;
}
static void setKd(void* value) { setGain(currentPID.Kd, KD, value); }

// --- contrast, boost, sleep ----------------------------------------------------------------

static void* getContrast_(void) {
  CONTRAST = getContrast();
  return &CONTRAST;
}
static void setContrast_(void* value) {
  CONTRAST = *static_cast<uint16_t*>(value);
  // The editor's limit of CONTRAST_MAX keeps the value within a byte, so the mask drops nothing
  // that was entered there.
  setContrast(static_cast<uint8_t>(CONTRAST & 0xFF));
}

static void* getBoostTime(void) {
  BTIME = currentBoostSettings.time;
  return &BTIME;
}
// The boost and sleep setters write only the working copies; systemSettings keeps the old values
// until SAVE, which is what lets CANCEL restore them.
static void setBoostTime(void* value) {
  BTIME = *static_cast<uint16_t*>(value);
  currentBoostSettings.time = BTIME;
}
static void* getBoostTemp(void) {
  BTEMP = currentBoostSettings.temperature;
  return &BTEMP;
}
static void setBoostTemp(void* value) {
  BTEMP = *static_cast<uint16_t*>(value);
  currentBoostSettings.temperature = BTEMP;
}
static void* getSleepTime(void) {
  SLEEPTIME = currentSleepSettings.sleepTime;
  return &SLEEPTIME;
}
static void setSleepTime(void* value) {
  SLEEPTIME = *static_cast<uint16_t*>(value);
  currentSleepSettings.sleepTime = SLEEPTIME;
}
static void* getSleepTemp(void) {
  SLEEPTEMP = currentSleepSettings.sleepTemperature;
  return &SLEEPTEMP;
}
static void setSleepTemp(void* value) {
  SLEEPTEMP = *static_cast<uint16_t*>(value);
  currentSleepSettings.sleepTemperature = SLEEPTEMP;
}
static void* getStandByTime(void) {
  STANDBYTIME = currentSleepSettings.standbyTime;
  return &STANDBYTIME;
}
static void setStandByTime(void* value) {
  STANDBYTIME = *static_cast<uint16_t*>(value);
  currentSleepSettings.standbyTime = STANDBYTIME;
}

// --- buttons -------------------------------------------------------------------------------

static pid_values_t& storedPIDOfCurrentTip(void) { return getCurrentTip()->PID; }

static int savePID(widget_t* w) {
  (void)w;
  // The record must be updated before saveSettings, or the old gains would be the ones stored. The
  // whole structure is copied, so integral limits left by a tuning run are saved with the gains.
  storedPIDOfCurrentTip() = currentPID;
  saveSettings();
  setupPIDFromStruct();
  return screen_main;
}

static int cancelPID(widget_t* w) {
  (void)w;
  // Replaces the whole structure, which also undoes the limits of a completed tuning run; the
  // setup call after it makes the controller follow.
  currentPID = storedPIDOfCurrentTip();
  setupPIDFromStruct();
  return screen_main;
}

// Starts a relay tuning run in set mode; the editor ignores input until the run ends.
static int autoPID(widget_t* w) {
  (void)w;
  autoPIDRunning = 1;
  // The mode has to be read before the switch to set mode below, since collectAutoTune returns to
  // it when the run ends.
  modeBKP = getCurrentMode();
  // Taken from the working copy, not the stored tip, so an aborted run brings back edits that were
  // not saved yet.
  kpBKP = currentPID.Kp;
  kiBKP = currentPID.Ki;
  kdBKP = currentPID.Kd;
  setCurrentMode(mode_set);
  startAutoTune();
  setWidgetText(autoTuneButton, "WAIT");
  return -1;
}

static int saveContrast(widget_t* w) {
  (void)w;
  // CONTRAST holds the value last read or set by the editor, which is already in force on the
  // display; only the stored copy is brought up to date here.
  systemSettings.contrast = static_cast<uint8_t>(CONTRAST & 0xFF);
  saveSettings();
  return screen_main;
}
static int cancelContrast(widget_t* w) {
  (void)w;
  // The edits went straight to the display, so cancelling has to send it the stored contrast
  // again.
  setContrast(systemSettings.contrast);
  return screen_main;
}
static int saveBoost(widget_t* w) {
  (void)w;
  systemSettings.boost = currentBoostSettings;
  saveSettings();
  return screen_main;
}
static int cancelBoost(widget_t* w) {
  (void)w;
  currentBoostSettings = systemSettings.boost;
  return screen_main;
}
static int saveSleep(widget_t* w) {
  (void)w;
  systemSettings.sleep = currentSleepSettings;
  saveSettings();
  return screen_main;
}
static int cancelSleep(widget_t* w) {
  (void)w;
  currentSleepSettings = systemSettings.sleep;
  return screen_main;
}

// --- screens -------------------------------------------------------------------------------

static void settings_screen_init(screen_t* scr) {
  UG_FontSetHSpace(0);
  UG_FontSetVSpace(0);
  default_init(scr);
  // default_init leaves an existing focus alone, so the focus and the selected state are set
  // explicitly; every entry to the menu then starts on the list in the same state.
  scr->current_widget = combo;
  combo->comboBoxWidget.selectable.state = widget_selected;
}

// Collects a finished tuning run: a completed one leaves its gains and the integral limits that
// fit them in currentPID, shown and regulating at once; an aborted one puts back the gains that
// were in force.
static void collectAutoTune(void) {
  autoPIDRunning = 0;
  // Puts back the mode that was in force before AUTO was pressed, for completed and aborted runs
  // alike.
  setCurrentMode(modeBKP);
  setWidgetText(autoTuneButton, "AUTO");
  if (autoTuneWasAborted()) {
    currentPID.Kp = kpBKP;
    currentPID.Ki = kiBKP;
    currentPID.Kd = kdBKP;
  } else {
    autoTuneStoreResult(&currentPID);
  }
  // Must follow both branches, because it is what puts the gains now in currentPID to use.
  setupPIDFromStruct();
}

int pid_screenProcessInput(screen_t* scr, RE_Rotation_t input, RE_State_t* state) {
  // During a run the default handler is bypassed altogether, so press-and-turn paging is blocked
  // too and the user cannot leave the screen.
  if (!autoPIDRunning) {
    return default_screenProcessInput(scr, input, state);
  }
  // The end of a run is noticed only when an event is handed in here. The event that collects the
  // result is itself dropped, and normal handling resumes with the next one.
  if (isAutoTuneFinished()) {
    collectAutoTune();
  }
  return -1;
}

// Fills the hooks an editor needs; a screen that wants a different one must replace it after this
// call, as the menu and the PID screen do.
static void setEditorHooks(screen_t* scr) {
  scr->draw = default_screenDraw;
  scr->processInput = default_screenProcessInput;
  scr->update = default_screenUpdate;
  // Focuses the lowest tab on the first visit only; later visits keep the focus where it was left.
  scr->init = default_init;
}

static widget_t* addSmallEditor(screen_t* scr, uint8_t x, uint8_t y, widgetGetter getter,
                                widgetSetter setter, uint8_t width, int tab, uint16_t max) {
  widget_t* w = addEditable(scr, x, y, FONT_6X8, getter, setter, width, tab);
  // addEditable starts with an upper limit of 65535, so the tighter limit is applied to the widget
  // it returns.
  w->editable.max_value = max;
  return w;
}

static void addGainEditor(screen_t* scr, uint8_t y, const char* label, widgetGetter getter,
                          widgetSetter setter, int tab) {
  addLabel(scr, 30, y, FONT_6X8, label);
  // Six characters are just enough for the largest mirror, 65535, shown as 655.35.
  widget_t* w = addEditable(scr, 55, y, FONT_6X8, getter, setter, 6, tab);
  w->editable.inputData.number_of_dec = GAIN_DECIMALS;
  w->editable.big_step = GAIN_BIG_STEP;
}

static void settings_menu_setup(screen_t* scr) {
  setEditorHooks(scr);
  scr->init = settings_screen_init;
  addLabel(scr, 10, 0, FONT_8X14, "Settings");
  // Kept in a file variable because settings_screen_init needs the list again each time the menu
  // is entered.
  combo = screen_addWidget(scr);
  widgetDefaultsInit(combo, widget_combo);
  combo->posX = 0;
  combo->posY = 17;
  combo->font_size = FONT_6X8;
  // Each item carries the index of the screen it leads to. Indices are looked up only when
  // switching, so an item may name a screen that is registered later, as the calibration screen is
  // in guiInit.
  comboAddItem(combo, itemPID, screen_edit_pid);
  comboAddItem(combo, itemScreen, screen_edit_contrast);
  comboAddItem(combo, itemBoost, screen_edit_boost);
  comboAddItem(combo, itemSleep, screen_edit_sleep);
  comboAddItem(combo, itemTips, screen_edit_iron_tips);
  comboAddItem(combo, itemCalibration, screen_edit_calibration_wait);
  comboAddItem(combo, itemExit, screen_main);
}

static void pid_screen_setup(screen_t* scr) {
  setEditorHooks(scr);
  // Has to come after setEditorHooks, which would otherwise put the default handler back and let
  // input through during a tuning run.
  scr->processInput = pid_screenProcessInput;
  addLabel(scr, 50, 0, FONT_8X14, "PID");
  addGainEditor(scr, 17, "Kp:", getKp, setKp, 0);
  addGainEditor(scr, 29, "Ki:", getKi, setKi, 1);
  addGainEditor(scr, 41, "Kd:", getKd, setKd, 2);
  addButton(scr, 2, "SAVE", savePID, 4, 3);
  // The button is remembered so that its text can change; "AUTO" and "WAIT" both fit its four
  // characters.
  autoTuneButton = addButton(scr, 40, "AUTO", autoPID, 4, 4);
  addButton(scr, 90, "CANCEL", cancelPID, 6, 5);
}

static void contrast_screen_setup(screen_t* scr) {
  setEditorHooks(scr);
  addLabel(scr, 50, 0, FONT_8X14, "CONTRAST");
  addLabel(scr, 30, 17, FONT_6X8, "Value:");
  addSmallEditor(scr, 70, 17, getContrast_, setContrast_, 3, 0, CONTRAST_MAX);
  addButton(scr, 2, "SAVE", saveContrast, 4, 1);
  addButton(scr, 90, "CANCEL", cancelContrast, 6, 2);
}

static void boost_screen_setup(screen_t* scr) {
  setEditorHooks(scr);
  addLabel(scr, 50, 0, FONT_8X14, "BOOST");
  addLabel(scr, 30, 17, FONT_6X8, "Time(s):");
  addLabel(scr, 30, 27, FONT_6X8, "Temp(C):");
  // The boost time may use the full 16-bit range, hence five characters, while the temperature
  // stays within the common limit.
  addSmallEditor(scr, 85, 17, getBoostTime, setBoostTime, 5, 0, UINT16_MAX);
  addSmallEditor(scr, 85, 27, getBoostTemp, setBoostTemp, 3, 1, SETTINGS_TEMPERATURE_MAX);
  addButton(scr, 2, "SAVE", saveBoost, 4, 2);
  addButton(scr, 90, "CANCEL", cancelBoost, 6, 3);
}

static void sleep_screen_setup(screen_t* scr) {
  setEditorHooks(scr);
  addLabel(scr, 0, 0, FONT_8X14, "SLEEP & STANDBY");
  addLabel(scr, 2, 17, FONT_6X8, "Sleep Time(s):");
  addSmallEditor(scr, 100, 17, getSleepTime, setSleepTime, 3, 0, SETTINGS_SLEEP_TIME_MAX);
  addLabel(scr, 2, 29, FONT_6X8, "Sleep Temp(C):");
  addSmallEditor(scr, 100, 29, getSleepTemp, setSleepTemp, 3, 1, SETTINGS_TEMPERATURE_MAX);
  addLabel(scr, 2, 41, FONT_6X8, "StandBy Time(m):");
  // Standby time is entered in minutes, unlike the sleep time above, which is in seconds.
  addSmallEditor(scr, 100, 41, getStandByTime, setStandByTime, 3, 2, SETTINGS_STANDBY_TIME_MAX);
  addButton(scr, 2, "SAVE", saveSleep, 4, 3);
  addButton(scr, 90, "CANCEL", cancelSleep, 6, 4);
}

void settings_screen_setup(screen_t* scr) {
  settings_menu_setup(scr);
  pid_screen_setup(oled_addScreen(screen_edit_pid));
  contrast_screen_setup(oled_addScreen(screen_edit_contrast));
  boost_screen_setup(oled_addScreen(screen_edit_boost));
  sleep_screen_setup(oled_addScreen(screen_edit_sleep));
  // Both tip screens are registered before their setup runs, because it takes the two records
  // together.
  screen_t* tipsList = oled_addScreen(screen_edit_iron_tips);
  screen_t* tipEditor = oled_addScreen(screen_edit_tip_name);
  tips_screens_setup(tipsList, tipEditor);
}
