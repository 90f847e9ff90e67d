// Temperature conversion: the cold-junction thermistor and the tip's three-point calibration.
#include "tempsensors.h"

#include <cmath>

#include "adc_global.h"
#include "station_exports.h"
#include "work_points.h"

namespace {

// Steinhart-Hart coefficients of the thermistor (ohms -> kelvin).
constexpr double SH_A = 0.001129148;
constexpr double SH_B = 0.000234125;
constexpr double SH_C = 8.76741e-8;
constexpr double ADC_STEPS = 4096.0;
constexpr float ZERO_C_IN_MILLIKELVIN = 273150.0f;
constexpr float MAX_MILLIDEGREES = 65535.0f;
constexpr uint16_t MILLIDEGREES_PER_DEGREE = 1000;
constexpr long ADC_MAX = TIP_ADC_FULL_SCALE;
// Calibration points: degrees above the cold junction.
constexpr long CAL_T200 = 200;
constexpr long CAL_T300 = 300;
constexpr long CAL_T400 = 400;
// Bound of each direction of the search in human2adc.
constexpr uint16_t HUMAN2ADC_MAX_STEPS = 1000;
constexpr uint8_t CJ_AVERAGE_SLOTS = 4;

tipData* currentTipData = nullptr;
uint16_t last_value = 0;

bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

int32_t saturateInt32(int64_t v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

int32_t saturateInt32(double v) {
  if (!(v > INT32_MIN)) return INT32_MIN;
  if (!(v < INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Whole degrees of the cold junction, as both conversions use it.
uint16_t ambientDegrees() { return readColdJunctionSensorTemp_mC() / MILLIDEGREES_PER_DEGREE; }

// The rise above the cold junction that adc2Human gives, wrapped to 16 bits as it is compared.
uint16_t riseAt(uint16_t adc, uint16_t ambient) {
  return static_cast<uint16_t>(adc2Human(adc) - ambient);
}

}  // namespace

STATION_EXPORT_VALUE(tipctl_export_tip_reading, station_export_name::kTipReading, last_value);

long map(long x, long in_min, long in_max, long out_min, long out_max) {
  if (in_max == in_min) {
    return out_min;
  }
  const int64_t dx = static_cast<int64_t>(x) - in_min;
  const int64_t dOut = static_cast<int64_t>(out_max) - out_min;
  const int64_t dIn = static_cast<int64_t>(in_max) - in_min;
  int32_t product = 0;
  if (fitsInt32(dx) && fitsInt32(dOut) && fitsInt32(dIn) &&
      !__builtin_mul_overflow(static_cast<int32_t>(dx), static_cast<int32_t>(dOut), &product) &&
      !(product == INT32_MIN && dIn == -1)) {
    // Every use in the station (counts and degrees) stays on this 32-bit path.
    const int32_t quotient = product / static_cast<int32_t>(dIn);
    return saturateInt32(static_cast<int64_t>(quotient) + out_min);
  }
  // Operands too wide for a 32-bit product: the same quotient in double, truncated toward zero.
  const double quotient =
      std::trunc(static_cast<double>(dx) * static_cast<double>(dOut) / static_cast<double>(dIn));
  return saturateInt32(quotient + static_cast<double>(out_min));
}

uint16_t readColdJunctionSensorTemp_mC(void) {
  static uint32_t rollingAverage[CJ_AVERAGE_SLOTS] = {};
  static uint8_t rIndex = 0;
  static bool filled = false;

  uint32_t sum = 0;
  uint16_t largest = 0;
  uint16_t smallest = UINT16_MAX;
  platform_readsSamples(COLD_JUNCTION_ADC_CHANNEL);
  for (size_t k = 0; k < ADC_MEASURES_SETS; ++k) {
    const uint16_t value = adc_measures[k].cold_junction;
    sum += value;
    if (value > largest) largest = value;
    if (value < smallest) smallest = value;
  }
  const uint32_t trimmedMean = (sum - largest - smallest) / (ADC_MEASURES_SETS - 2);
  // The costly part, the conversion, follows the read of the ring.
  platform_workBegins(PLATFORM_WORK_COLD_JUNCTION_READ);
  if (!filled) {
    // The first reading after start-up fills the window: averaging in empty slots would read a
    // quarter of the thermistor's counts, a cold junction of 65 C, and send the set point search
    // of human2adc astray.
    for (uint32_t& slot : rollingAverage) slot = trimmedMean;
    filled = true;
  }
  rollingAverage[rIndex] = trimmedMean;
  rIndex = static_cast<uint8_t>((rIndex + 1) % CJ_AVERAGE_SLOTS);

  uint32_t average = 0;
  for (uint32_t slot : rollingAverage) average += slot;
  average /= CJ_AVERAGE_SLOTS;
  if (average == 0) {
    return 0;  // shorted thermistor: no usable reading
  }

  const float resistance = static_cast<float>(NTC_R / (ADC_STEPS / average - 1.0));
  const float logR = static_cast<float>(std::log(static_cast<double>(resistance)));
  const float milliKelvin =
      static_cast<float>(1000.0 / (SH_A + SH_B * logR + SH_C * logR * logR * logR));
  const float milliDegrees = milliKelvin - ZERO_C_IN_MILLIKELVIN;
  if (!(milliDegrees > 0.0f)) {
    return 0;  // below 0 C (open thermistor) or not a number
  }
  if (milliDegrees >= MAX_MILLIDEGREES) {
    return UINT16_MAX;
  }
  return static_cast<uint16_t>(milliDegrees);
}

uint16_t adc2Human(uint16_t adc_value) {
  const long ambient = ambientDegrees();
  const long c200 = currentTipData->calADC_At_200;
  const long c300 = currentTipData->calADC_At_300;
  const long c400 = currentTipData->calADC_At_400;
  long rise;
  if (adc_value < c200) {
    // From no rise at ADC 0 up to the 200 C point; the cold junction is added once, below.
    rise = map(adc_value, 0, c200, 0, CAL_T200);
  } else if (adc_value < c300) {
    rise = map(adc_value, c200, c300, CAL_T200, CAL_T300);
  } else {
    rise = map(adc_value, c300, c400, CAL_T300, CAL_T400);
  }
  return static_cast<uint16_t>(ambient + rise);
}

uint16_t human2adc(uint16_t t) {
  const uint16_t ambient = ambientDegrees();
  if (t < temp_minC) t = temp_minC;
  long temp = static_cast<long>(t) - ambient;
  if (temp < 0) temp = 0;  // a cold junction above the target: no heat at all
  if (temp > temp_maxC) temp = temp_maxC;

  const tipData& tip = *currentTipData;
  long estimate = temp < CAL_T300
                      ? map(temp, CAL_T200, CAL_T300, tip.calADC_At_200, tip.calADC_At_300)
                      : map(temp, CAL_T300, CAL_T400, tip.calADC_At_300, tip.calADC_At_400);
  if (estimate < 0) estimate = 0;
  if (estimate > ADC_MAX) estimate = ADC_MAX;
  uint16_t adc = static_cast<uint16_t>(estimate);

  uint16_t tH = riseAt(adc, ambient);
  if (tH == temp) {
    return adc;
  }
  if (temp > tH) {
    for (uint16_t step = 0; step < HUMAN2ADC_MAX_STEPS; ++step) {
      ++adc;
      tH = riseAt(adc, ambient);
      if (tH >= temp) break;
    }
  } else {
    for (uint16_t step = 0; step < HUMAN2ADC_MAX_STEPS; ++step) {
      --adc;
      tH = riseAt(adc, ambient);
      if (tH <= temp) break;
    }
  }
  return adc;
}

uint16_t readTipTemperatureCompensated(uint8_t newReading) {
  if (newReading) {
    last_value = adc2Human(iron_temp_adc_avg);
  }
  return last_value;
}

void setCurrentTip(uint8_t tip) {
  // A stored record may name any index; one outside the slots selects slot 0 rather than memory
  // beyond the record.
  if (tip >= MAX_TIPS) {
    tip = 0;
  }
  currentTipData = &systemSettings.ironTips[tip];
  currentPID = currentTipData->PID;
}

tipData* getCurrentTip(void) { return currentTipData; }
