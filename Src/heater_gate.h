// The heater gate: the one owner of the heater PWM (TIM4 channel 3). Switching the heater on and
// off, the sampling sequence's heater-off windows, the drive level and the latched safe state all
// go through it, and it alone starts, stops and sets the channel. The PWM runs only while the
// heater is switched on, no measurement holds it off and no fault has latched it.
#pragma once

#include <cstdint>

#include "stm32f1xx_hal.h"

typedef enum {
  heater_gate_off = 0,        // switched off: the PWM is stopped
  heater_gate_driving = 1,    // switched on: the PWM runs at the drive level in force
  heater_gate_measuring = 2,  // switched on, held off while the sampling sequence measures
  heater_gate_latched = 3,    // a heater fault: stopped, compare 0, and nothing restarts it
} heater_gate_state_t;

// One ring half of the ADC's DMA buffer: five sample sets of 63 us. The sampling sequence's
// callbacks come once per ring half, which is the clock the gate counts its drive in.
constexpr uint32_t HEATER_GATE_RING_HALF_US = 315;

// Takes the heater PWM timer; the heater starts switched off.
void heaterGateInit(TIM_HandleTypeDef* timer);
// Switches the heater on or off (the controller's decision); a latched gate stays stopped.
void heaterGateSwitchOn(void);
void heaterGateSwitchOff(void);
// Switched on and not latched; also read from interrupt context.
bool heaterGateSwitchedOn(void);
// The drive level: the compare value of the channel, 0..IRON_PWM_PERIOD. A latched gate keeps 0.
void heaterGateSetDrive(uint32_t compare);
// Latches the safe state: the PWM stops, the compare goes to 0 and every later request to switch
// on, drive or restart is refused until the power is cycled.
void heaterGateLatch(void);
heater_gate_state_t heaterGateState(void);

// Sampling sequence, interrupt context: the heater is held off from the start of a measurement
// to its end, then runs again if it is switched on.
void heaterGateHoldForMeasurement(void);
void heaterGateReleaseAfterMeasurement(void);
// Called once per ring half (every 315 us) from the sampling sequence's callbacks: counts the
// compare value in force for every ring half the PWM ran.
void heaterGateCountRingHalf(void);
// The drive delivered since the previous call: the sum over the ring halves the PWM ran of the
// compare value in force (1501 counts a period). Interrupts are masked while it is taken.
uint32_t heaterGateTakeDrive(void);
