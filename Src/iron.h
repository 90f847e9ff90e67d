// The iron controller: operating modes, timeouts, the heater drive and the set-temperature events.
#pragma once

#include <cstdint>

#include "stm32f1xx_hal.h"

typedef enum {
  mode_standby = 0,
  mode_boost = 1,
  mode_sleep = 2,
  mode_set = 3,
} iron_mode_t;

// Called with the reached temperature when the tip first reaches the active target.
typedef void (*setTemperatureReachedCallback)(uint16_t);

typedef struct setTemperatureReachedCallbackStruct_t {
  setTemperatureReachedCallback callback;
  struct setTemperatureReachedCallbackStruct_t* next;
} setTemperatureReachedCallbackStruct_t;

// Heater PWM period in timer counts (compare values 0..1500).
constexpr uint32_t IRON_PWM_PERIOD = 1500;
// A changed set temperature is saved once it has stayed unchanged this long.
constexpr uint32_t SET_TEMPERATURE_SAVE_DELAY_MS = 5000;

// Hands the heater PWM timer to the heater gate and takes the stored set temperature; leaves mode
// and heater alone.
void ironInit(TIM_HandleTypeDef* timer);
// Copy the stored boost / sleep settings into their working copies.
void applyBoostSettings(void);
void applySleepSettings(void);
// One control step per finished measurement; activity non-zero while the user is active.
void handleIron(uint8_t activity);
// Enters a mode (restarting its timer and re-arming the reached event even if unchanged).
void setCurrentMode(iron_mode_t mode);
iron_mode_t getCurrentMode(void);
// Sets the user's temperature; it becomes the active target at once and is saved 5 s later.
void setSetTemperature(uint16_t temperature);
// The active target of the current mode, degrees C.
uint16_t getSetTemperature(void);
// Sets the active target and switches the heater on (non-zero) or off (0).
void setCurrentTemperature(uint16_t temperature);
// Switches the heater on or off through the heater gate. While the sampling sequence holds the
// heater off for a measurement, switching on only takes effect when its pass ends; once a heater
// fault has latched, switching on does nothing.
void turnIronOn(void);
void turnIronOff(void);
// 1 while the heater is switched on and no fault holds it off; also read from interrupt context.
uint8_t getIronOn(void);
// Last heater power in percent, 0 while the heater is off.
uint8_t getCurrentPower(void);
// Appends a listener; listeners are called in registration order.
void addSetTemperatureReachedCallback(setTemperatureReachedCallback callback);
// Debug regulation: with debug mode non-zero the PID regulates to the debug set point (counts).
void setDebugMode(uint8_t value);
void setDebugSetPoint(uint16_t value);
