// Temperature conversion: cold-junction thermistor, tip ADC counts <-> degrees C, the current tip.
#pragma once

#include <cstdint>

#include "settings.h"

// Fixed resistor of the thermistor divider, ohms.
constexpr uint16_t NTC_R = 1013;
// Lowest temperature that human2adc will target, degrees C, and the largest rise above the cold
// junction.
constexpr uint16_t temp_minC = 100;
constexpr uint16_t temp_maxC = 450;

// Tip reading (iron_temp_adc_avg, counts) above which no iron is plugged in. An open tip input
// drives the amplifier to its rail, so a removed tip reads within a few counts of 4095. A tip in
// use stays well below: the factory calibrations put the hottest target (450 C above the cold
// junction) at about 3500 counts, or about 1010 on profile-2 boards; the steepest factory tip
// (3598 counts at 400 C) reaches 4000 only about 24 C above its 400 C point. 4000 leaves a
// margin of about 90 counts below the open reading for noise.
constexpr uint16_t NO_IRON_ADC = 4000;

// Cold-junction temperature in millidegrees C, saturated at 65535. Every call advances the
// four-entry average of the thermistor channel.
uint16_t readColdJunctionSensorTemp_mC(void);
// Tip ADC counts to compensated degrees C for the current tip.
uint16_t adc2Human(uint16_t adc_value);
// Degrees C to the first tip ADC count at which adc2Human reaches the target (at least temp_minC,
// at most temp_maxC above the cold junction).
uint16_t human2adc(uint16_t t);
// With newReading non-zero converts iron_temp_adc_avg and caches the result; with 0 returns the
// cached value (0 before the first conversion).
uint16_t readTipTemperatureCompensated(uint8_t newReading);
// Selects slot `tip` of systemSettings.ironTips and copies its PID record into currentPID.
// Does not reload the running controller.
void setCurrentTip(uint8_t tip);
// The selected tip's slot inside systemSettings (null before the first setCurrentTip).
tipData* getCurrentTip(void);
// Integer linear interpolation; out_min when the input range is empty.
long map(long x, long in_min, long in_max, long out_min, long out_max);
