// The heater gate: one owner of the heater PWM channel, shared by the main loop and the sampling
// sequence's interrupts.
#include "heater_gate.h"

#include "iron.h"

namespace {

constexpr uint32_t HEATER_CHANNEL = TIM_CHANNEL_3;

TIM_HandleTypeDef* timer = nullptr;
// The three reasons that decide whether the PWM runs; the interrupts read and write them too.
volatile bool switchedOn = false;
volatile bool measuring = false;
volatile bool latched = false;
volatile bool running = false;
volatile uint32_t compare = 0;
volatile uint32_t driveCounted = 0;

// Brings the channel in line with the three reasons. Called with interrupts masked (or from an
// interrupt, which no other interrupt pre-empts).
void apply() {
  const bool run = switchedOn && !measuring && !latched;
  if (run == running) return;
  if (run) {
    HAL_TIM_PWM_Start(timer, HEATER_CHANNEL);
  } else {
    HAL_TIM_PWM_Stop(timer, HEATER_CHANNEL);
  }
  running = run;
}

}  // namespace

void heaterGateInit(TIM_HandleTypeDef* pwmTimer) { timer = pwmTimer; }

void heaterGateSwitchOn(void) {
  __disable_irq();
  switchedOn = true;
  apply();
  __enable_irq();
}

// Stopping writes the channel even when it is already stopped, as switching off always has.
void heaterGateSwitchOff(void) {
  __disable_irq();
  switchedOn = false;
  HAL_TIM_PWM_Stop(timer, HEATER_CHANNEL);
  running = false;
  __enable_irq();
}

bool heaterGateSwitchedOn(void) { return switchedOn && !latched; }

void heaterGateSetDrive(uint32_t value) {
  __disable_irq();
  if (latched) value = 0;
  if (value > IRON_PWM_PERIOD) value = IRON_PWM_PERIOD;
  compare = value;
  __HAL_TIM_SET_COMPARE(timer, HEATER_CHANNEL, value);
  __enable_irq();
}

void heaterGateLatch(void) {
  __disable_irq();
  latched = true;
  compare = 0;
  HAL_TIM_PWM_Stop(timer, HEATER_CHANNEL);
  running = false;
  __HAL_TIM_SET_COMPARE(timer, HEATER_CHANNEL, 0);
  __enable_irq();
}

heater_gate_state_t heaterGateState(void) {
  if (latched) return heater_gate_latched;
  if (!switchedOn) return heater_gate_off;
  return measuring ? heater_gate_measuring : heater_gate_driving;
}

// The sequence stops the channel for every measurement, whether the heater is on or not.
void heaterGateHoldForMeasurement(void) {
  measuring = true;
  HAL_TIM_PWM_Stop(timer, HEATER_CHANNEL);
  running = false;
}

void heaterGateReleaseAfterMeasurement(void) {
  measuring = false;
  apply();
}

// Saturates rather than wrapping if nobody takes the count for a long time.
void heaterGateCountRingHalf(void) {
  if (!running) return;
  const uint32_t counted = driveCounted;
  driveCounted = counted > UINT32_MAX - compare ? UINT32_MAX : counted + compare;
}

uint32_t heaterGateTakeDrive(void) {
  __disable_irq();
  const uint32_t drive = driveCounted;
  driveCounted = 0;
  __enable_irq();
  return drive;
}
