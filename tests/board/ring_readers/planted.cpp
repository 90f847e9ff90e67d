// Firmware-like code for the ring readers' check (never compiled): each line marked "planted"
// must be reported, nothing else may be.
#include "adc_global.h"
#include "work_points.h"

volatile adc_measures_t adc_measures[ADC_MEASURES_SETS];

namespace {

struct Window {
  uint16_t first = 0;                                     // a class body is a scope, not a function
  uint16_t peek() const { return adc_measures[0].iron; }  // planted: not marked
};

const uint16_t kTable[] = {1, 2, 3};  // an initializer holds no code

uint16_t marked(void) {
  platform_readsSamples(IRON_ADC_CHANNEL);
  uint32_t sum = 0;
  for (const volatile adc_measures_t& set : adc_measures) sum += set.iron + set.supply;
  return static_cast<uint16_t>(sum);
}

uint16_t unmarked(void) {
  // platform_readsSamples(IRON_ADC_CHANNEL); in a comment says nothing
  return adc_measures[3].iron;  // planted: not marked
}

uint16_t markedTooLate(void) {
  const uint16_t value = adc_measures[3].iron;  // planted: read before the mark
  platform_readsSamples(IRON_ADC_CHANNEL);
  return value;
}

uint16_t otherChannel(void) {
  platform_readsSamples(IRON_ADC_CHANNEL);
  return adc_measures[1].cold_junction;  // planted: its word is the cold junction's
}

uint16_t workInBetween(void) {
  platform_readsSamples(COLD_JUNCTION_ADC_CHANNEL);
  const uint16_t first = adc_measures[0].cold_junction;
  platform_workBegins(PLATFORM_WORK_COLD_JUNCTION_READ);  // planted: the read below is stale
  return static_cast<uint16_t>(first + adc_measures[1].reference);
}

uint16_t workAfter(void) {
  platform_readsSamples(COLD_JUNCTION_ADC_CHANNEL);
  const uint16_t value = adc_measures[0].cold_junction;
  platform_workBegins(PLATFORM_WORK_COLD_JUNCTION_READ);
  return value;
}

const char* text(void) { return "adc_measures[0].iron"; }  // a string reads nothing

}  // namespace

extern "C" {
void handOver(ADC_HandleTypeDef* hadc) {
  // The DMA start writes the ring and reads nothing of it.
  HAL_ADCEx_MultiModeStart_DMA(
      hadc, const_cast<uint32_t*>(reinterpret_cast<volatile uint32_t*>(adc_measures)), 20);
}

uint16_t aliased(void) {
  const volatile adc_measures_t* sets = adc_measures;  // planted: not marked
  return sets[0].iron;
}
}
