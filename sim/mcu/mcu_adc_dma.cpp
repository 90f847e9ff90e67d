// ADC1 and ADC2 in dual regular simultaneous mode, and DMA1 channel 1 writing their result pairs
// into the firmware's circular ring.
//
// The ring is written lazily: whenever the clock moves, every word whose conversion has ended by
// then is sampled from the world at its own sampling instant and stored, so the ring is exact
// whenever firmware code reads it. Only the half-transfer and transfer-complete points are events.
#include <algorithm>
#include <cmath>

#include "mcu/virtual_mcu.h"

namespace tipctl::sim {

namespace {
constexpr uint32_t kMaxRanks = 16;
constexpr uint32_t kMaxChannel = 17;
constexpr uint32_t kMaxDmaLength = 0xFFFFu;
constexpr uint32_t kAdcResolutionBits = 12;
constexpr uint32_t kLeftAlignShift = 16 - kAdcResolutionBits;
// Conversion after sampling: 12.5 ADC clocks, in half clocks.
constexpr uint64_t kConversionHalfCycles = 25;
// Sampling time per SMPx code, in half ADC clocks (1.5, 7.5, ... 239.5 clocks).
constexpr uint64_t kSampleHalfCycles[8] = {3, 15, 27, 57, 83, 111, 143, 479};
// Self-calibration takes about 83 ADC clocks.
constexpr uint64_t kCalibrationCycles = 83;

// The analog pin behind an ADC channel (channels 0-7: PA0-PA7, 8-9: PB0-PB1).
std::optional<Pin> channelPin(uint32_t channel) {
  if (channel <= 7) return Pin{Port::A, static_cast<uint8_t>(channel)};
  if (channel <= 9) return Pin{Port::B, static_cast<uint8_t>(channel - 8)};
  return std::nullopt;  // internal channels (temperature sensor, VREFINT)
}
}  // namespace

HAL_StatusTypeDef VirtualMcu::dmaInit(const DMA_InitTypeDef& init) {
  log("HAL_DMA_Init", "DMA1_Channel1");
  if (shouldFail("HAL_DMA_Init")) return HAL_ERROR;
  if (!clockEnabled(RCC_PERIPH_DMA1)) {
    error("HAL_DMA_Init", "DMA1 configured with its clock off");
    return HAL_ERROR;
  }
  dma_.init = init;
  dma_.initialised = true;
  return HAL_OK;
}

VirtualMcu::DmaFlags VirtualMcu::dmaTakeFlags() {
  const DmaFlags flags{dma_.halfFlag, dma_.completeFlag};
  dma_.halfFlag = dma_.completeFlag = false;
  return flags;
}

HAL_StatusTypeDef VirtualMcu::adcInit(int adc, const ADC_InitTypeDef& init) {
  const std::string name = adcName(adc);
  log("HAL_ADC_Init", name);
  if (shouldFail("HAL_ADC_Init", name)) return HAL_ERROR;
  if (!clockEnabled(adc == 1 ? RCC_PERIPH_ADC1 : RCC_PERIPH_ADC2)) {
    error("HAL_ADC_Init", name + " configured with its clock off");
    return HAL_ERROR;
  }
  if (init.NbrOfConversion < 1 || init.NbrOfConversion > kMaxRanks) {
    error("HAL_ADC_Init", name + ": number of conversions must be 1..16");
    return HAL_ERROR;
  }
  if (init.NbrOfConversion > 1 && init.ScanConvMode != ADC_SCAN_ENABLE) {
    error("HAL_ADC_Init", name + ": several conversions without scan mode convert rank 1 only");
    return HAL_ERROR;
  }
  if (init.ExternalTrigConv != ADC_SOFTWARE_START) {
    error("HAL_ADC_Init", name + ": only the software start is wired on this board");
    return HAL_ERROR;
  }
  if (init.DataAlign != ADC_DATAALIGN_RIGHT && init.DataAlign != ADC_DATAALIGN_LEFT) {
    error("HAL_ADC_Init", name + ": unknown data alignment");
    return HAL_ERROR;
  }
  Adc& a = adcs_[adc];
  a.init = init;
  a.initialised = true;
  a.ranks = {};
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::adcConfigChannel(int adc, const ADC_ChannelConfTypeDef& conf) {
  const std::string name = adcName(adc);
  log("HAL_ADC_ConfigChannel", name);
  if (shouldFail("HAL_ADC_ConfigChannel", name)) return HAL_ERROR;
  Adc& a = adcs_[adc];
  if (!a.initialised) {
    error("HAL_ADC_ConfigChannel", name + " is not initialised");
    return HAL_ERROR;
  }
  if (conf.Rank < 1 || conf.Rank > a.init.NbrOfConversion) {
    error("HAL_ADC_ConfigChannel", name + ": rank " + std::to_string(conf.Rank) +
                                       " outside the configured conversions");
    return HAL_ERROR;
  }
  if (conf.Channel > kMaxChannel) {
    error("HAL_ADC_ConfigChannel", name + ": no such channel");
    return HAL_ERROR;
  }
  if (conf.SamplingTime >= std::size(kSampleHalfCycles)) {
    error("HAL_ADC_ConfigChannel", name + ": no such sample time");
    return HAL_ERROR;
  }
  a.ranks[conf.Rank] = conf;
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::adcMultiMode(int adc, const ADC_MultiModeTypeDef& mode) {
  log("HAL_ADCEx_MultiModeConfigChannel", adcName(adc));
  if (shouldFail("HAL_ADCEx_MultiModeConfigChannel", adcName(adc))) return HAL_ERROR;
  if (adc != 1) {
    error("HAL_ADCEx_MultiModeConfigChannel", "the dual mode is set on the master, ADC1");
    return HAL_ERROR;
  }
  if (mode.Mode != ADC_MODE_INDEPENDENT && mode.Mode != ADC_DUALMODE_REGSIMULT) {
    error("HAL_ADCEx_MultiModeConfigChannel", "only regular simultaneous mode is modelled");
    return HAL_ERROR;
  }
  adcs_[1].dualMode = mode.Mode;
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::adcCalibrate(int adc) {
  const std::string name = adcName(adc);
  log("HAL_ADCEx_Calibration_Start", name);
  Adc& a = adcs_[adc];
  if (!a.initialised) {
    error("HAL_ADCEx_Calibration_Start", name + " is not initialised");
    return HAL_ERROR;
  }
  advanceBy(static_cast<uint64_t>(kCalibrationCycles * 1e9 / adcClkHz_));
  if (shouldFail("HAL_ADCEx_Calibration_Start", name)) return HAL_ERROR;
  a.calibrated = true;
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::adcStart(int adc) {
  const std::string name = adcName(adc);
  log("HAL_ADC_Start", name);
  if (shouldFail("HAL_ADC_Start", name)) return HAL_ERROR;
  Adc& a = adcs_[adc];
  if (!a.initialised) {
    error("HAL_ADC_Start", name + " is not initialised");
    return HAL_ERROR;
  }
  if (adc == 1) {
    error("HAL_ADC_Start", "ADC1 is started together with its DMA transfer");
    return HAL_ERROR;
  }
  a.started = true;
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::adcStartDualDma(int adc, const DMA_HandleTypeDef* dma,
                                              uint32_t* ring, uint32_t length) {
  constexpr const char* kOp = "HAL_ADCEx_MultiModeStart_DMA";
  log(kOp, adcName(adc));
  if (shouldFail(kOp, adcName(adc))) return HAL_ERROR;
  auto refuse = [this, kOp](const std::string& why) {
    error(kOp, why);
    return HAL_ERROR;
  };
  const Adc& master = adcs_[1];
  const Adc& slave = adcs_[2];
  if (adc != 1) return refuse("the dual transfer is started on the master, ADC1");
  if (!master.initialised || !slave.initialised) return refuse("both ADCs must be initialised");
  if (master.dualMode != ADC_DUALMODE_REGSIMULT) return refuse("ADC1 is not in dual mode");
  if (!slave.started) return refuse("ADC2 must be started before the master");
  if (dma_.running) return refuse("the transfer is already running");
  if (!dma || !dma_.initialised) return refuse("no initialised DMA channel linked to ADC1");
  const DMA_InitTypeDef& d = dma_.init;
  if (d.Direction != DMA_PERIPH_TO_MEMORY || d.PeriphInc != DMA_PINC_DISABLE ||
      d.MemInc != DMA_MINC_ENABLE || d.PeriphDataAlignment != DMA_PDATAALIGN_WORD ||
      d.MemDataAlignment != DMA_MDATAALIGN_WORD || d.Mode != DMA_CIRCULAR)
    return refuse("the dual results need a circular peripheral-to-memory transfer of words");
  if (!ring || length == 0 || length > kMaxDmaLength) return refuse("bad ring or length");
  const uint32_t ranks = master.init.NbrOfConversion;
  if (slave.init.NbrOfConversion != ranks)
    return refuse("both ADCs need the same number of conversions");
  if (master.init.ContinuousConvMode != ENABLE || slave.init.ContinuousConvMode != ENABLE)
    return refuse("only continuous conversion is modelled");
  if (master.init.DataAlign != slave.init.DataAlign)
    return refuse("both ADCs need the same data alignment");

  const double nsPerHalfCycle = 1e9 / (2.0 * static_cast<double>(adcClkHz_));
  dma_.plan.assign(ranks, RankPlan{});
  dma_.latest.assign(ranks, 0u);
  uint64_t elapsed = 0;
  for (uint32_t r = 1; r <= ranks; ++r) {
    const auto& m = master.ranks[r];
    const auto& s = slave.ranks[r];
    if (!m || !s) return refuse("rank " + std::to_string(r) + " is not configured on both ADCs");
    if (m->SamplingTime != s->SamplingTime)
      return refuse("rank " + std::to_string(r) + " has different sample times on the two ADCs");
    if (m->Channel == s->Channel)
      return refuse("rank " + std::to_string(r) + " samples one channel with both ADCs at once");
    RankPlan& plan = dma_.plan[r - 1];
    plan.masterPin = channelPin(m->Channel);
    plan.slavePin = channelPin(s->Channel);
    plan.sampleEndNs = static_cast<double>(elapsed + kSampleHalfCycles[m->SamplingTime]) *
                       nsPerHalfCycle;
    elapsed += kSampleHalfCycles[m->SamplingTime] + kConversionHalfCycles;
    plan.wordEndNs = static_cast<double>(elapsed) * nsPerHalfCycle;
  }
  dma_.scanNs = static_cast<double>(elapsed) * nsPerHalfCycle;
  dma_.leftAligned = master.init.DataAlign == ADC_DATAALIGN_LEFT;
  dma_.ring = ring;
  dma_.length = length;
  dma_.startNs = now_;
  dma_.words = 0;
  dma_.scan = 0;
  dma_.scanStartNs = static_cast<double>(now_);
  dma_.rank = 0;
  dma_.slot = 0;
  dma_.halfFlag = dma_.completeFlag = false;
  dma_.running = true;
  dma_.nextIsHalf = dma_.length / 2 > 0;
  dma_.nextWordEndNs = adcWordEndNs(0);
  scheduleDmaEvent();
  return HAL_OK;
}

namespace {
// Start of scan `scan` plus an offset, on the nanosecond grid. Written once so that the lazy ring
// writer and the event scheduler agree to the nanosecond.
double scanStart(uint64_t startNs, uint64_t scan, double scanNs) {
  return static_cast<double>(startNs) + static_cast<double>(scan) * scanNs;
}
uint64_t atOffset(double scanStartNs, double offsetNs) {
  return static_cast<uint64_t>(scanStartNs + offsetNs + 1e-6);
}
uint64_t scanTime(uint64_t startNs, uint64_t scan, double scanNs, double offsetNs) {
  return atOffset(scanStart(startNs, scan, scanNs), offsetNs);
}
}  // namespace

uint64_t VirtualMcu::adcWordEndNs(uint64_t k) const {
  const size_t ranks = dma_.plan.size();
  return scanTime(dma_.startNs, k / ranks, dma_.scanNs, dma_.plan[k % ranks].wordEndNs);
}

uint64_t VirtualMcu::adcSetPeriodNs() const {
  if (!dma_.running) return 0;
  return scanTime(0, 1, dma_.scanNs, 0.0);
}

void VirtualMcu::syncAdc(uint64_t t) {
  if (!dma_.running || dma_.nextWordEndNs > t) return;
  const uint32_t shift = dma_.leftAligned ? kLeftAlignShift : 0u;
  const uint32_t ranks = static_cast<uint32_t>(dma_.plan.size());
  do {
    const RankPlan& plan = dma_.plan[dma_.rank];
    const uint64_t sampledAt = atOffset(dma_.scanStartNs, plan.sampleEndNs);
    const uint32_t master = plan.masterPin ? world_.sampleAnalog(*plan.masterPin, sampledAt) : 0u;
    const uint32_t slave = plan.slavePin ? world_.sampleAnalog(*plan.slavePin, sampledAt) : 0u;
    const uint32_t word = (master << shift) | ((slave << shift) << 16);
    dma_.ring[dma_.slot] = word;
    dma_.latest[dma_.rank] = word;
    ++dma_.words;
    if (++dma_.slot == dma_.length) dma_.slot = 0;
    if (++dma_.rank == ranks) {
      dma_.rank = 0;
      ++dma_.scan;
      dma_.scanStartNs = scanStart(dma_.startNs, dma_.scan, dma_.scanNs);
    }
    dma_.nextWordEndNs = atOffset(dma_.scanStartNs, dma_.plan[dma_.rank].wordEndNs);
  } while (dma_.nextWordEndNs <= t);
}

void VirtualMcu::scheduleDmaEvent() {
  // The next event after `words` words: half transfer at len/2 into a pass, complete at its end.
  const uint64_t len = dma_.length;
  const uint64_t half = len / 2;
  const uint64_t pass = dma_.words / len;
  const uint64_t intoPass = dma_.words % len;
  dma_.nextIsHalf = half > 0 && intoPass < half;
  const uint64_t target = pass * len + (dma_.nextIsHalf ? half : len);
  setDue(kDmaDue, adcWordEndNs(target - 1));
}

void VirtualMcu::dmaEvent() {
  if (!dma_.running) return;
  (dma_.nextIsHalf ? dma_.halfFlag : dma_.completeFlag) = true;
  setPending(exception::kDma1Channel1);
  scheduleDmaEvent();
}

}  // namespace tipctl::sim
