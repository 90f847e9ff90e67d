// ADC set-up for the dual regular simultaneous scan and the shared measurement variables.
#include "adc_global.h"

#include "main.h"

// Prepares ADC1 and ADC2 to convert two inputs each in step, giving two 32-bit words per
// adc_measures_t set. Both init functions share the same two helpers, and only MX_ADC1_Init
// selects the dual mode. Nothing here starts a conversion or the DMA.
volatile adc_measures_t adc_measures[ADC_MEASURES_SETS];
volatile iron_temp_measure_state_t iron_temp_measure_state = iron_temp_measure_idle;
volatile uint16_t iron_temp_adc_avg = 0;

namespace {

// Must match the ranks configured per ADC: 10 sets of 2 scans' words fill the 20-word ring.
constexpr uint32_t CONVERSIONS_PER_SCAN = 2;

// Both ADCs scan the same way: right-aligned, continuous, two ranks, software start.
void applyScanSettings(ADC_HandleTypeDef* hadc, ADC_TypeDef* instance) {
  hadc->Instance = instance;
  hadc->Init.DataAlign = ADC_DATAALIGN_RIGHT;
  hadc->Init.ScanConvMode = ADC_SCAN_ENABLE;
  // After rank 2 the scan restarts at rank 1 without a new trigger.
  hadc->Init.ContinuousConvMode = ENABLE;
  hadc->Init.DiscontinuousConvMode = DISABLE;
  hadc->Init.ExternalTrigConv = ADC_SOFTWARE_START;
  hadc->Init.NbrOfConversion = CONVERSIONS_PER_SCAN;
  if (HAL_ADC_Init(hadc) != HAL_OK) {
    Error_Handler();
  }
}

void configureRank(ADC_HandleTypeDef* hadc, uint32_t rank, uint32_t channel) {
  ADC_ChannelConfTypeDef config{};
  config.Channel = channel;
  config.Rank = rank;
  // One shared sampling time keeps paired conversions equally long, as simultaneous mode requires.
  config.SamplingTime = ADC_SAMPLE_TIME;
  if (HAL_ADC_ConfigChannel(hadc, &config) != HAL_OK) {
    Error_Handler();
  }
}

}  // namespace

void MX_ADC1_Init(ADC_HandleTypeDef* hadc1) {
  applyScanSettings(hadc1, ADC1);

  ADC_MultiModeTypeDef multimode{};
  multimode.Mode = ADC_DUALMODE_REGSIMULT;
  if (HAL_ADCEx_MultiModeConfigChannel(hadc1, &multimode) != HAL_OK) {
    Error_Handler();
  }

  // Rank order decides the field: swapping these two would exchange iron and cold_junction.
  configureRank(hadc1, ADC_REGULAR_RANK_1, IRON_ADC_CHANNEL);
  configureRank(hadc1, ADC_REGULAR_RANK_2, COLD_JUNCTION_ADC_CHANNEL);
}

void MX_ADC2_Init(ADC_HandleTypeDef* hadc2) {
  applyScanSettings(hadc2, ADC2);
  configureRank(hadc2, ADC_REGULAR_RANK_1, ADC_CHANNEL_4);  // PA4, supply voltage
  configureRank(hadc2, ADC_REGULAR_RANK_2, ADC_CHANNEL_2);  // PA2, reference input
}
