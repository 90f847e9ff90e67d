// Buzzer on PB7: beeps and the alarm, timed by the user-interface pass rather than a timer.
#include "buzzer.h"

#include "iron.h"
#include "main.h"

namespace {

// Each sound is a state plus a start tick: the request functions set the state, and handle_buzzer
// later compares the elapsed time and switches the pin. There is no queue, so a new request
// replaces the sound under way, even the alarm. Sounds therefore end only as promptly as
// handle_buzzer is called.
buzzer_state_type buzzer_state = STATE_IDLE;
uint32_t last_time = 0;  // tick of the last beep start or alarm toggle

void buzzerOn() { HAL_GPIO_WritePin(BUZZER_GPIO_Port, BUZZER_Pin, GPIO_PIN_SET); }
void buzzerOff() { HAL_GPIO_WritePin(BUZZER_GPIO_Port, BUZZER_Pin, GPIO_PIN_RESET); }
void buzzerToggle() { HAL_GPIO_TogglePin(BUZZER_GPIO_Port, BUZZER_Pin); }

void startBeep(buzzer_state_type beep) {
  buzzer_state = beep;
  buzzerOn();
  last_time = HAL_GetTick();
}

}  // namespace

void buzzer_init(void) { addSetTemperatureReachedCallback(tempReachedCall); }

void tempReachedCall(uint16_t) { buzzer_short_beep(); }

void buzzer_short_beep(void) { startBeep(STATE_SB); }

void buzzer_long_beep(void) { startBeep(STATE_LB); }

// last_time is left alone, so the first toggle may come on the very next pass if over 800 ms have
// gone by since it was set.
void buzzer_alarm_start(void) { buzzer_state = STATE_AL; }

void buzzer_alarm_stop(void) {
  buzzer_state = STATE_IDLE;
  buzzerOff();
}

void handle_buzzer(void) {
  const uint32_t now = HAL_GetTick();
  // Unsigned subtraction stays correct when the tick counter wraps.
  const uint32_t elapsed = now - last_time;
  switch (buzzer_state) {
    case STATE_SB:
      if (elapsed > SHORT_BEEP) {
        buzzerOff();
        buzzer_state = STATE_IDLE;
      }
      break;
    case STATE_LB:
      if (elapsed > LONG_BEEP) {
        buzzerOff();
        buzzer_state = STATE_IDLE;
      }
      break;
    case STATE_AL:
      if (elapsed > ALARM) {
        buzzerToggle();
        last_time = now;
      }
      break;
    case STATE_IDLE: break;
  }
}
