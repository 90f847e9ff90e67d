// Temporary stand-ins for modules still being written: weak definitions that the real modules
// replace at link time. Each does nothing (or the least that keeps start-up going). This file
// goes away once every module it covers has landed.
#include "buzzer.h"
#include "debug_screen.h"
#include "gui.h"
#include "iron.h"
#include "oled.h"
#include "pid.h"
#include "rotary_encoder.h"
#include "settings.h"
#include "ssd1306.h"
#include "tempsensors.h"
#include "ugui.h"

#define STANDIN __attribute__((weak))

// Control core
STANDIN systemSettings_t systemSettings;
STANDIN pid_values_t currentPID;
STANDIN ironBoost_t currentBoostSettings;
STANDIN ironSleep_t currentSleepSettings;
STANDIN void restoreSettings(void) {}
STANDIN void ironInit(TIM_HandleTypeDef*) {}
STANDIN void applyBoostSettings(void) {}
STANDIN void applySleepSettings(void) {}
STANDIN void handleIron(uint8_t) {}
STANDIN void setCurrentMode(iron_mode_t) {}
STANDIN uint8_t getIronOn(void) { return 0; }
STANDIN void setupPIDFromStruct(void) {}
STANDIN uint16_t readTipTemperatureCompensated(uint8_t) { return 0; }
STANDIN void setCurrentTip(uint8_t) {}
STANDIN void RE_Init(RE_State_t*, GPIO_TypeDef*, uint16_t, GPIO_TypeDef*, uint16_t, GPIO_TypeDef*,
                     uint16_t) {}
STANDIN void RE_Process(RE_State_t*) {}
STANDIN RE_Rotation_t RE_Get(RE_State_t*) { return Rotate_Nothing; }
STANDIN void buzzer_init(void) {}
STANDIN void buzzer_short_beep(void) {}
STANDIN void buzzer_alarm_start(void) {}
STANDIN void handle_buzzer(void) {}

// Display and screens
STANDIN void ssd1306_init(SPI_HandleTypeDef*) {}
STANDIN void pset(UG_S16, UG_S16, UG_COLOR) {}
STANDIN void update_display(void) {}
STANDIN void setContrast(uint8_t) {}
STANDIN UG_RESULT UG_Init(UG_GUI*, UG_PSET, UG_S16, UG_S16) { return UG_RESULT_OK; }
STANDIN void UG_Update(void) {}
STANDIN void guiInit(void) {}
STANDIN void oled_init(void) {}
STANDIN void oled_update(void) {}
STANDIN void oled_processInput(RE_Rotation_t, RE_State_t*) {}
STANDIN void oled_draw(void) {}
STANDIN void setPWM_tim(TIM_HandleTypeDef*) {}
