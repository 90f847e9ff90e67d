// Main screen: read-outs of the iron, the set-temperature editor, mode and tip selectors, and
// the "NO IRON" state when the tip input reads open.
#include "main_screen.h"

#include "adc_global.h"
#include "buzzer.h"
#include "iron.h"
#include "pid.h"
#include "screen.h"
#include "screen_builders.h"
#include "settings.h"
#include "tempsensors.h"
#include "ugui.h"
#include "widgets.h"

static uint8_t hasIron = 1;
static uint16_t m_tip;
static uint16_t m_mode;
static uint16_t m_temp;
static uint16_t temp;

static char modeStandby[] = "STB:";
static char modeBoost[] = "BOO:";
static char modeSleep[] = "SLP:";
static char modeSet[] = "SET:";
static char* modestr[] = {modeStandby, modeBoost, modeSleep, modeSet};
static_assert(mode_standby == 0 && mode_boost == 1 && mode_sleep == 2 && mode_set == 3,
              "modestr is indexed by iron_mode_t");

static char* tipstr[MAX_TIPS];
static multi_option_widget_t* tipsWidget;
static widget_t* ironTempWidget;
static widget_t* ironTempLabelWidget;
static widget_t* noIronWidget;

// Thermometer icon, 8 x 16, page layout.
static const unsigned char therm[16] = {0x00, 0x00, 0x00, 0xC0, 0x20, 0xC0, 0x00, 0x00,
                                        0x00, 0x20, 0x70, 0xFF, 0xFE, 0xFF, 0x70, 0x20};

// The number of tips the selector may offer: the stored count kept within the slots, and never
// below one, so that a damaged record cannot make the selector index past tipstr.
static uint8_t usableTipCount(void) {
  uint8_t n = systemSettings.currentNumberOfTips;
  if (n < 1) return 1;
  if (n > MAX_TIPS) return MAX_TIPS;
  return n;
}

static void* getTemp(void) {
  m_temp = getSetTemperature();
  return &m_temp;
}

static void setTemp(void* value) {
  m_temp = *static_cast<uint16_t*>(value);
  setSetTemperature(m_temp);
}

static void* getMode(void) {
  m_mode = getCurrentMode();
  return &m_mode;
}

static void setMode(void* value) {
  m_mode = *static_cast<uint16_t*>(value);
  setCurrentMode(static_cast<iron_mode_t>(m_mode & 0xFF));
}

// The selector shows the slot the conversion is using. That is the stored index whenever it
// names a slot; a damaged index is never used to pick an option text.
static void* getTip(void) {
  const tipData* tip = getCurrentTip();
  m_tip = tip != nullptr ? static_cast<uint16_t>(tip - systemSettings.ironTips) : 0;
  return &m_tip;
}

static void setTip(void* value) {
  m_tip = *static_cast<uint16_t*>(value);
  systemSettings.currentTip = static_cast<uint8_t>(m_tip & 0xFF);
  saveSettings();
  setCurrentTip(systemSettings.currentTip);
  setupPIDFromStruct();
}

static void* main_screen_getIronTemp(void) {
  temp = readTipTemperatureCompensated(0);
  return &temp;
}

static void* main_screen_getIronPower(void) {
  temp = getCurrentPower();
  return &temp;
}

// Ambient in tenths of a degree, shown with one decimal.
static void* main_screen_getAmbTemp(void) {
  temp = readColdJunctionSensorTemp_mC() / 100;
  return &temp;
}

// Long click on the set temperature starts a boost.
static int boostOn(widget_t* w) {
  (void)w;
  setCurrentMode(mode_boost);
  return -1;
}

// Outside set mode the first turn or click only wakes the iron: it must not also move the
// set temperature the user cannot see yet.
static int tempProcessInput(widget_t* w, RE_Rotation_t r, RE_State_t* s) {
  selectable_widget_t* sel = extractSelectablePartFromWidget(w);
  if (getCurrentMode() != mode_set) {
    if (sel->state == widget_selected && r == Click) {
      setCurrentMode(mode_set);
    } else if (sel->state == widget_edit && r != LongClick && r != Rotate_Nothing) {
      setCurrentMode(mode_set);
      return -1;
    }
  }
  return default_widgetProcessInput(w, r, s);
}

static void showIronPresent(bool present) {
  UG_FillScreen(C_BLACK);
  ironTempWidget->enabled = present;
  ironTempLabelWidget->enabled = present;
  noIronWidget->enabled = !present;
  if (present) {
    buzzer_alarm_stop();
  } else {
    buzzer_alarm_start();
  }
  hasIron = present;
}

// Switches between the temperature and "NO IRON" once per crossing of NO_IRON_ADC.
static void main_screenUpdate(screen_t* scr) {
  const uint16_t reading = iron_temp_adc_avg;
  if (reading > NO_IRON_ADC && hasIron) {
    showIronPresent(false);
  } else if (reading <= NO_IRON_ADC && !hasIron) {
    showIronPresent(true);
  }
  default_screenUpdate(scr);
}

static void main_screen_init(screen_t* scr) {
  UG_FontSetHSpace(0);
  UG_FontSetVSpace(0);
  tipsWidget->numberOfOptions = usableTipCount();
  default_init(scr);
}

// A selector of `count` texts in FONT_8X14.
static widget_t* addOptions(screen_t* scr, uint8_t x, uint8_t y, widgetGetter getter,
                            widgetSetter setter, char** options, uint8_t count, uint8_t width,
                            int tab) {
  widget_t* w = screen_addWidget(scr);
  widgetDefaultsInit(w, widget_multi_option);
  w->posX = x;
  w->posY = y;
  w->font_size = FONT_8X14;
  w->reservedChars = width;
  w->multiOptionWidget.editable.inputData.getData = getter;
  w->multiOptionWidget.editable.setData = setter;
  w->multiOptionWidget.editable.selectable.tab = tab;
  w->multiOptionWidget.options = options;
  w->multiOptionWidget.numberOfOptions = count;
  return w;
}

void main_screen_setup(screen_t* scr) {
  for (uint8_t i = 0; i < MAX_TIPS; i++) {
    tipstr[i] = systemSettings.ironTips[i].name;
  }
  scr->draw = default_screenDraw;
  scr->processInput = default_screenProcessInput;
  scr->init = main_screen_init;
  scr->update = main_screenUpdate;

  ironTempWidget = addDisplay(scr, 45, 25, FONT_12X20, main_screen_getIronTemp, 0, 3);
  addDisplay(scr, 93, 1, FONT_8X14, main_screen_getIronPower, 0, 3);
  addLabel(scr, 119, 1, FONT_8X14, "%")->reservedChars = 1;
  ironTempLabelWidget = addLabel(scr, 81, 25, FONT_12X20,
                                 "\xA7"
                                 "C");
  ironTempLabelWidget->reservedChars = 2;
  noIronWidget = addLabel(scr, 20, 25, FONT_12X20, "NO IRON");
  noIronWidget->reservedChars = 7;
  noIronWidget->enabled = 0;

  widget_t* icon = screen_addWidget(scr);
  widgetDefaultsInit(icon, widget_bmp);
  icon->posX = 85;
  icon->posY = 47;
  icon->displayBmp.bmp.p = const_cast<unsigned char*>(therm);
  icon->displayBmp.bmp.width = 8;
  icon->displayBmp.bmp.height = 16;
  icon->displayBmp.bmp.bpp = 8;
  icon->displayBmp.bmp.colors = 2;

  addDisplay(scr, 95, 50, FONT_8X14, main_screen_getAmbTemp, 1, 4);

  widget_t* setTempWidget = addEditable(scr, 36, 1, FONT_8X14, getTemp, setTemp, 3, 0);
  editable_wiget_t* edit = &setTempWidget->editable;
  edit->selectable.processInput = tempProcessInput;
  edit->selectable.longPressAction = boostOn;
  edit->selectable.state = widget_edit;
  edit->max_value = SETTINGS_TEMPERATURE_MAX;

  addOptions(scr, 1, 1, getMode, setMode, modestr, 4, 4, 2);
  widget_t* tips = addOptions(scr, 1, 50, getTip, setTip, tipstr, usableTipCount(), 5, 1);
  tipsWidget = &tips->multiOptionWidget;

  scr->current_widget = setTempWidget;
}
