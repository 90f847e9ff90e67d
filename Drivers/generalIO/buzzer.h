// Buzzer: short and long beeps and a repeating alarm, timed from the user-interface pass.
#pragma once

#include <cstdint>

typedef enum {
  STATE_SB = 0,  // short beep sounding
  STATE_LB = 1,  // long beep sounding
  STATE_AL = 2,  // alarm
  STATE_IDLE = 3,
} buzzer_state_type;

// Durations in ms.
constexpr uint32_t SHORT_BEEP = 100;
constexpr uint32_t LONG_BEEP = 1500;
constexpr uint32_t ALARM = 800;  // half period of the alarm

// Registers the set-temperature-reached beep with the iron controller.
void buzzer_init(void);
// Set-temperature-reached listener: a short beep.
void tempReachedCall(uint16_t temp);
void buzzer_short_beep(void);
void buzzer_long_beep(void);
// Turns the current sound into the alarm; the pin keeps its level until the first toggle.
void buzzer_alarm_start(void);
void buzzer_alarm_stop(void);
// Timing step: ends beeps and toggles the alarm. Called once per user-interface pass.
void handle_buzzer(void);
