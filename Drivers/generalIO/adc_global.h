// The ADC ring: four analog inputs converted by ADC1 and ADC2 in lock-step, copied by DMA.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stm32f1xx_hal.h"

// One sample set as the DMA writes it: two 32-bit words per set, each carrying ADC1's result in
// the low half and ADC2's simultaneous result in the high half (little-endian).
typedef struct {
  uint16_t iron;           // ADC1 rank 1, channel 1 (PA1): tip thermocouple
  uint16_t supply;         // ADC2 rank 1, channel 4 (PA4): supply voltage
  uint16_t cold_junction;  // ADC1 rank 2, channel 3 (PA3): cold-junction thermistor
  uint16_t reference;      // ADC2 rank 2, channel 2 (PA2): reference input
} adc_measures_t;

static_assert(sizeof(adc_measures_t) == 8, "one sample set is two DMA words");
static_assert(offsetof(adc_measures_t, iron) == 0, "word 0, low half: ADC1 rank 1");
static_assert(offsetof(adc_measures_t, supply) == 2, "word 0, high half: ADC2 rank 1");
static_assert(offsetof(adc_measures_t, cold_junction) == 4, "word 1, low half: ADC1 rank 2");
static_assert(offsetof(adc_measures_t, reference) == 6, "word 1, high half: ADC2 rank 2");

// State of the heater-off sampling sequence. The values are fixed; they do not follow the
// order in which a measurement passes through them.
typedef enum {
  iron_temp_measure_idle = 0,
  iron_temp_measure_pwm_stopped = 1,
  iron_temp_measure_requested = 2,
  iron_temp_measure_started = 3,
  iron_temp_measure_ready = 4,
} iron_temp_measure_state_t;

constexpr uint32_t ADC_SAMPLE_TIME = ADC_SAMPLETIME_239CYCLES_5;
// The inputs the firmware reads from the ring, by their ADC channels.
constexpr uint32_t IRON_ADC_CHANNEL = ADC_CHANNEL_1;           // PA1, tip thermocouple
constexpr uint32_t COLD_JUNCTION_ADC_CHANNEL = ADC_CHANNEL_3;  // PA3, cold-junction thermistor
constexpr size_t ADC_MEASURES_SETS = 10;
constexpr uint32_t ADC_MEASURES_WORDS =
    ADC_MEASURES_SETS * sizeof(adc_measures_t) / sizeof(uint32_t);

// Ring of the last ten sample sets, written by DMA only.
extern volatile adc_measures_t adc_measures[ADC_MEASURES_SETS];
static_assert(ADC_MEASURES_SETS * sizeof(adc_measures_t) == 80 && ADC_MEASURES_WORDS == 20,
              "the ring is 20 DMA words");

extern volatile iron_temp_measure_state_t iron_temp_measure_state;
// Averaged heater-off iron reading in ADC counts, written on the way to iron_temp_measure_ready.
extern volatile uint16_t iron_temp_adc_avg;

// Configure ADC1 (master: iron, cold junction) and ADC2 (slave: supply, reference) on the handle
// given; a failing step ends in the error handler.
void MX_ADC1_Init(ADC_HandleTypeDef* hadc1);
void MX_ADC2_Init(ADC_HandleTypeDef* hadc2);
