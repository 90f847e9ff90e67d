// The dual conversion's timing plan, the lazy ring writer and the DMA's half/complete events.
#include "mcu/mcu_adc_dma.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tipctl::sim {

namespace {
// Models two ADCs converting in step, with a DMA channel that puts their paired results into the
// caller's ring. The set-up calls check and store settings; startDualDma, which needs both ADCs
// and the DMA channel initialised and ADC2 already started, turns them into a timing plan per
// rank. From then on a word is a pure matter of time: its rank and scan give the instant it is
// sampled and the instant it ends. One cursor per rank remembers the next word to write, and sync
// moves the cursors up to a given time. Half and complete events are booked from the same time
// formula, so they agree with the ring.
constexpr uint32_t kMaxRanks = 16;
constexpr uint32_t kMaxChannel = 17;
constexpr uint32_t kMaxDmaLength = 0xFFFFu;
constexpr uint32_t kAdcResolutionBits = 12;
// A 12-bit result moves up by 4 bits in its 16-bit half when left-aligned: 0xFFF becomes 0xFFF0.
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
  // A channel without a pin is still accepted in a rank; wordOf puts 0 in its half of the word.
  return std::nullopt;  // internal channels (temperature sensor, VREFINT)
}
}  // namespace

AdcDma::AdcDma(McuCore& core, const Rcc& rcc) : core_(core), rcc_(rcc) {
  // Starts in the mode where clock moves write the ring; setEveryWord(false) leaves the writing to
  // the observe calls.
  setEveryWord(true);
  core_.onDue(McuCore::DueSlot::kDma, [this] { dmaEvent(); });
  // The interrupt's level stands while either flag is set, so a handler has to take the flags with
  // dmaTakeFlags to end it.
  core_.onLevelCheck(exception::kDma1Channel1,
                     [this] { return dma_.halfFlag || dma_.completeFlag; });
}

HAL_StatusTypeDef AdcDma::dmaInit(const DMA_InitTypeDef& init) {
  core_.log("HAL_DMA_Init", "DMA1_Channel1");
  if (core_.shouldFail("HAL_DMA_Init")) return HAL_ERROR;
  if (!rcc_.clockEnabled(RCC_PERIPH_DMA1)) {
    core_.error("HAL_DMA_Init", "DMA1 configured with its clock off");
    return HAL_ERROR;
  }
  dma_.init = init;
  dma_.initialised = true;
  return HAL_OK;
}

// Reads and clears both flags together. Events of one kind that pass before the flags are taken
// merge into one, and both flags can be set at once.
AdcDma::DmaFlags AdcDma::dmaTakeFlags() {
  const DmaFlags flags{dma_.halfFlag, dma_.completeFlag};
  dma_.halfFlag = dma_.completeFlag = false;
  return flags;
}

HAL_StatusTypeDef AdcDma::init(int adc, const ADC_InitTypeDef& init) {
  const std::string unit = name(adc);
  core_.log("HAL_ADC_Init", unit);
  if (core_.shouldFail("HAL_ADC_Init", unit)) return HAL_ERROR;
  if (!rcc_.clockEnabled(adc == 1 ? RCC_PERIPH_ADC1 : RCC_PERIPH_ADC2)) {
    core_.error("HAL_ADC_Init", unit + " configured with its clock off");
    return HAL_ERROR;
  }
  // The limits matter later: the rank count is a divisor in the word arithmetic, and each rank
  // takes one bit of a channelRanks mask.
  if (init.NbrOfConversion < 1 || init.NbrOfConversion > kMaxRanks) {
    core_.error("HAL_ADC_Init", unit + ": number of conversions must be 1..16");
    return HAL_ERROR;
  }
  if (init.NbrOfConversion > 1 && init.ScanConvMode != ADC_SCAN_ENABLE) {
    core_.error("HAL_ADC_Init",
                unit + ": several conversions without scan mode convert rank 1 only");
    return HAL_ERROR;
  }
  if (init.ExternalTrigConv != ADC_SOFTWARE_START) {
    core_.error("HAL_ADC_Init", unit + ": only the software start is wired on this board");
    return HAL_ERROR;
  }
  if (init.DataAlign != ADC_DATAALIGN_RIGHT && init.DataAlign != ADC_DATAALIGN_LEFT) {
    core_.error("HAL_ADC_Init", unit + ": unknown data alignment");
    return HAL_ERROR;
  }
  Adc& a = adcs_[adc];
  a.init = init;
  a.initialised = true;
  // A new init forgets the configured ranks, so configChannel has to follow it for each rank; the
  // calibrated, started and dual mode settings stay.
  a.ranks = {};
  return HAL_OK;
}

HAL_StatusTypeDef AdcDma::configChannel(int adc, const ADC_ChannelConfTypeDef& conf) {
  const std::string unit = name(adc);
  core_.log("HAL_ADC_ConfigChannel", unit);
  if (core_.shouldFail("HAL_ADC_ConfigChannel", unit)) return HAL_ERROR;
  Adc& a = adcs_[adc];
  if (!a.initialised) {
    core_.error("HAL_ADC_ConfigChannel", unit + " is not initialised");
    return HAL_ERROR;
  }
  if (conf.Rank < 1 || conf.Rank > a.init.NbrOfConversion) {
    core_.error("HAL_ADC_ConfigChannel", unit + ": rank " + std::to_string(conf.Rank) +
                                             " outside the configured conversions");
    return HAL_ERROR;
  }
  if (conf.Channel > kMaxChannel) {
    core_.error("HAL_ADC_ConfigChannel", unit + ": no such channel");
    return HAL_ERROR;
  }
  // The sample time is used as an index into kSampleHalfCycles when the plan is built, so the
  // bound has to be checked here.
  if (conf.SamplingTime >= std::size(kSampleHalfCycles)) {
    core_.error("HAL_ADC_ConfigChannel", unit + ": no such sample time");
    return HAL_ERROR;
  }
  // Ranks are stored under their numbers from 1, while the plan and the cursors count them from 0.
  a.ranks[conf.Rank] = conf;
  return HAL_OK;
}

HAL_StatusTypeDef AdcDma::multiMode(int adc, const ADC_MultiModeTypeDef& mode) {
  core_.log("HAL_ADCEx_MultiModeConfigChannel", name(adc));
  if (core_.shouldFail("HAL_ADCEx_MultiModeConfigChannel", name(adc))) return HAL_ERROR;
  if (adc != 1) {
    core_.error("HAL_ADCEx_MultiModeConfigChannel", "the dual mode is set on the master, ADC1");
    return HAL_ERROR;
  }
  if (mode.Mode != ADC_MODE_INDEPENDENT && mode.Mode != ADC_DUALMODE_REGSIMULT) {
    core_.error("HAL_ADCEx_MultiModeConfigChannel", "only regular simultaneous mode is modelled");
    return HAL_ERROR;
  }
  adcs_[1].dualMode = mode.Mode;
  return HAL_OK;
}

HAL_StatusTypeDef AdcDma::calibrate(int adc) {
  const std::string unit = name(adc);
  core_.log("HAL_ADCEx_Calibration_Start", unit);
  Adc& a = adcs_[adc];
  if (!a.initialised) {
    core_.error("HAL_ADCEx_Calibration_Start", unit + " is not initialised");
    return HAL_ERROR;
  }
  // The time passes before the injected failure is looked at, so a failed calibration takes as
  // long as a good one. At an ADC clock of 12 MHz it is 83 / 12 MHz = 6916 ns, rounded down.
  core_.advanceBy(static_cast<uint64_t>(kCalibrationCycles * 1e9 / rcc_.adcClockHz()));
  if (core_.shouldFail("HAL_ADCEx_Calibration_Start", unit)) return HAL_ERROR;
  a.calibrated = true;
  return HAL_OK;
}

HAL_StatusTypeDef AdcDma::start(int adc) {
  const std::string unit = name(adc);
  core_.log("HAL_ADC_Start", unit);
  if (core_.shouldFail("HAL_ADC_Start", unit)) return HAL_ERROR;
  Adc& a = adcs_[adc];
  if (!a.initialised) {
    core_.error("HAL_ADC_Start", unit + " is not initialised");
    return HAL_ERROR;
  }
  if (adc == 1) {
    core_.error("HAL_ADC_Start", "ADC1 is started together with its DMA transfer");
    return HAL_ERROR;
  }
  // This just marks ADC2 as ready; no word is timed until startDualDma starts the pair.
  a.started = true;
  return HAL_OK;
}

HAL_StatusTypeDef AdcDma::startDualDma(int adc, const DMA_HandleTypeDef* dma, uint32_t* ring,
                                       uint32_t length) {
  constexpr const char* kOp = "HAL_ADCEx_MultiModeStart_DMA";
  core_.log(kOp, name(adc));
  if (core_.shouldFail(kOp, name(adc))) return HAL_ERROR;
  auto refuse = [this, kOp](const std::string& why) {
    core_.error(kOp, why);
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

  // Counting in half clocks keeps times such as 1.5 and 12.5 clocks whole. At 12 MHz a half clock
  // is about 41.67 ns.
  const double nsPerHalfCycle = 1e9 / (2.0 * static_cast<double>(rcc_.adcClockHz()));
  dma_.plan.assign(ranks, RankPlan{});
  dma_.latest.assign(ranks, 0u);
  dma_.channelRanks.fill(0u);
  // Summed as an integer and converted to nanoseconds per rank, so rounding does not build up
  // along the scan. With sample code 0 the first rank is sampled at 3 half clocks (125 ns at 12
  // MHz) and its word ends at 3 + 25 = 28 (1166.67 ns).
  uint64_t elapsed = 0;
  for (uint32_t r = 1; r <= ranks; ++r) {
    const auto& m = master.ranks[r];
    const auto& s = slave.ranks[r];
    // A refusal from here on leaves a half-built plan behind; running is still false, so sync,
    // latestWord and dmaEvent take no notice of it.
    if (!m || !s) return refuse("rank " + std::to_string(r) + " is not configured on both ADCs");
    if (m->SamplingTime != s->SamplingTime)
      return refuse("rank " + std::to_string(r) + " has different sample times on the two ADCs");
    if (m->Channel == s->Channel)
      return refuse("rank " + std::to_string(r) + " samples one channel with both ADCs at once");
    RankPlan& plan = dma_.plan[r - 1];
    // Bit r - 1 stands for rank r: a channel sampled in ranks 1 and 3 has the mask 0b101, which
    // observeChannel walks through.
    dma_.channelRanks[m->Channel] |= 1u << (r - 1);
    dma_.channelRanks[s->Channel] |= 1u << (r - 1);
    plan.masterPin = channelPin(m->Channel);
    plan.slavePin = channelPin(s->Channel);
    plan.sampleEndNs =
        static_cast<double>(elapsed + kSampleHalfCycles[m->SamplingTime]) * nsPerHalfCycle;
    elapsed += kSampleHalfCycles[m->SamplingTime] + kConversionHalfCycles;
    plan.wordEndNs = static_cast<double>(elapsed) * nsPerHalfCycle;
  }
  dma_.scanNs = static_cast<double>(elapsed) * nsPerHalfCycle;
  // A cursor less than this far behind t has nothing to skip (see skipOverwrittenScans).
  dma_.keptScans = (length + ranks - 1) / ranks;
  // Word ends are cut to whole nanoseconds, so the 2 ns make the threshold early rather than late;
  // too early is harmless, as skipOverwrittenScans checks again with exact scans. The max keeps a
  // negative value out of the unsigned cast.
  dma_.skipAfterNs =
      static_cast<uint64_t>(std::max(0.0, static_cast<double>(dma_.keptScans) * dma_.scanNs - 2.0));
  dma_.leftAligned = master.init.DataAlign == ADC_DATAALIGN_LEFT;
  dma_.ring = ring;
  dma_.length = length;
  dma_.startNs = core_.now();
  dma_.halfFlag = dma_.completeFlag = false;
  dma_.running = true;
  dma_.eventWords = 0;
  dma_.nextIsHalf = false;  // the start stands where a complete event would
  dma_.cursors.assign(ranks, RankCursor{});
  // The cursors and the first event are worked out from the plan, scan time, start time and
  // length, so those have to be set before this point.
  for (uint32_t r = 0; r < ranks; ++r) placeCursor(r, 0);
  scheduleDmaEvent();
  return HAL_OK;
}

namespace {
// Start of scan `scan` plus an offset, on the nanosecond grid. Written once so that the lazy ring
// writer and the event scheduler agree to the nanosecond.
double scanStart(uint64_t startNs, uint64_t scan, double scanNs) {
  // Multiplied afresh from the start instead of added up scan by scan, so rounding errors do not
  // accumulate.
  return static_cast<double>(startNs) + static_cast<double>(scan) * scanNs;
}
uint64_t atOffset(double scanStartNs, double offsetNs) {
  // The small addition keeps a sum that should be whole but comes out a hair too low, such as
  // 1999.9999999, from being cut to 1999.
  return static_cast<uint64_t>(scanStartNs + offsetNs + 1e-6);
}
uint64_t scanTime(uint64_t startNs, uint64_t scan, double scanNs, double offsetNs) {
  return atOffset(scanStart(startNs, scan, scanNs), offsetNs);
}
}  // namespace

// Here k counts words from 0 across the ranks: with 4 ranks, word 9 is the word of plan entry 1 in
// scan 2.
uint64_t AdcDma::wordEndNs(uint64_t k) const {
  const size_t ranks = dma_.plan.size();
  return scanTime(dma_.startNs, k / ranks, dma_.scanNs, dma_.plan[k % ranks].wordEndNs);
}

uint64_t AdcDma::setPeriodNs() const {
  if (!dma_.running) return 0;
  return scanTime(0, 1, dma_.scanNs, 0.0);
}

void AdcDma::placeCursor(uint32_t rank, uint64_t scan) {
  const uint64_t ranks = dma_.plan.size();
  RankCursor& c = dma_.cursors[rank];
  c.scan = scan;
  // The words fill the ring scan after scan: with 4 ranks and a length of 10, plan entry 1 of scan
  // 3 is word 13 and goes to slot 3.
  c.slot = static_cast<uint32_t>((scan * ranks + rank) % dma_.length);
  c.nextWordEndNs = scanTime(dma_.startNs, scan, dma_.scanNs, dma_.plan[rank].wordEndNs);
}

void AdcDma::sync(uint64_t t) {
  if (!dma_.running) return;
  // Ranks catch up one after another, so over several scans the world may be asked for an earlier
  // instant after a later one.
  for (uint32_t r = 0; r < dma_.cursors.size(); ++r) syncRank(r, t);
}

void AdcDma::syncRank(uint32_t rank, uint64_t t) {
  RankCursor& c = dma_.cursors[rank];
  if (c.nextWordEndNs > t) return;
  if (t >= c.nextWordEndNs + dma_.skipAfterNs) skipOverwrittenScans(rank, t);
  const auto ranks = static_cast<uint32_t>(dma_.plan.size());
  const uint32_t length = dma_.length;
  volatile uint32_t* const ring = dma_.ring;
  // A word ending exactly at t is included, so a sync at the time of a DMA event also writes the
  // word that caused it.
  while (c.nextWordEndNs <= t) {
    const uint32_t word = wordOf(rank, c.scan);
    ring[c.slot] = word;
    dma_.latest[rank] = word;
    // The wrap may need several subtractions when the ring is shorter than a scan: with 8 ranks
    // and a length of 3, slot 2 goes to 10, then 7, 4 and 1.
    c.slot += ranks;
    while (c.slot >= length) c.slot -= length;
    ++c.scan;
    c.nextWordEndNs = wordEndNs(rank, c.scan);
  }
}

uint64_t AdcDma::wordEndNs(uint32_t rank, uint64_t scan) const {
  return scanTime(dma_.startNs, scan, dma_.scanNs, dma_.plan[rank].wordEndNs);
}

uint32_t AdcDma::wordOf(uint32_t rank, uint64_t scan) {
  const RankPlan& plan = dma_.plan[rank];
  // Both ADCs sample at the same instant, the end of sampling, not at the later end of the word.
  // The master takes the low half and the slave the high half: 0x123 and 0x456 give 0x04560123, or
  // 0x45601230 when left-aligned.
  const uint64_t sampledAt = scanTime(dma_.startNs, scan, dma_.scanNs, plan.sampleEndNs);
  const uint32_t shift = dma_.leftAligned ? kLeftAlignShift : 0u;
  ChipSide& world = core_.world();
  const uint32_t master = plan.masterPin ? world.sampleAnalog(*plan.masterPin, sampledAt) : 0u;
  const uint32_t slave = plan.slavePin ? world.sampleAnalog(*plan.slavePin, sampledAt) : 0u;
  return (master << shift) | ((slave << shift) << 16);
}

// Needs the cursor's next word to have ended by t, which both callers check first. The division
// gives an estimate that the loops correct against the rounded word ends. For one rank with
// 1166.67 ns scans started at 0, t = 4666 gives 2.999, so 2, but scan 3 ends at 4666 and the
// result becomes 3.
uint64_t AdcDma::lastEndedScan(uint32_t rank, uint64_t t) const {
  const RankCursor& c = dma_.cursors[rank];
  const double behind =
      (static_cast<double>(t - dma_.startNs) - dma_.plan[rank].wordEndNs) / dma_.scanNs;
  uint64_t scan = std::max(c.scan, static_cast<uint64_t>(std::max(0.0, behind)));
  while (wordEndNs(rank, scan + 1) <= t) ++scan;
  while (scan > c.scan && wordEndNs(rank, scan) > t) --scan;
  return scan;
}

uint32_t AdcDma::latestWord(uint32_t rank) {
  if (rank < 1 || rank > dma_.plan.size() || !dma_.running) return 0u;
  const uint32_t r = rank - 1;
  const uint64_t now = core_.now();
  // No newer word has ended, so the last one written still holds; it is 0 before the first word.
  // Neither path moves the cursor or writes the ring.
  if (dma_.cursors[r].nextWordEndNs > now) return dma_.latest[r];
  // The ring holds words not written yet: the latest of them, taken from the world directly
  // (it reads the same when the ring's turn comes).
  return wordOf(r, lastEndedScan(r, now));
}

void AdcDma::skipOverwrittenScans(uint32_t rank, uint64_t t) {
  // A rank's words that later ones overwrite in the ring by t need no values: nothing can read
  // them. The ring holds at most keptScans words of one rank.
  const uint64_t last = lastEndedScan(rank, t);
  // With 3 kept scans, a cursor at scan 5 and last = 20, the cursor jumps to 18, and syncRank then
  // writes scans 18, 19 and 20.
  if (last + 1 > dma_.cursors[rank].scan + dma_.keptScans)
    placeCursor(rank, last + 1 - dma_.keptScans);
}

void AdcDma::scheduleDmaEvent() {
  // After a half transfer (len/2 words into a pass) the complete at the pass's end; after a
  // complete the next half transfer (or the next complete for a one-word ring).
  const uint64_t len = dma_.length;
  const uint64_t half = len / 2;
  const bool atHalf = dma_.nextIsHalf;
  // On entry nextIsHalf tells which event has just passed; afterwards it tells which one is
  // booked. With a length of 5 the events fall after 2, 5, 7 and 10 words; with a length of 1,
  // after each word.
  dma_.eventWords += atHalf ? len - half : (half > 0 ? half : len);
  dma_.nextIsHalf = half > 0 && !atHalf;
  // The event is due when its last word ends; words count from 0, hence the - 1.
  core_.setDue(McuCore::DueSlot::kDma, wordEndNs(dma_.eventWords - 1));
}

void AdcDma::setEveryWord(bool every) {
  if (every) {
    core_.onClockMove([this](uint64_t t) { sync(t); });
  } else {
    // Without the hook the ring falls behind the clock, so observe or observeChannel has to run
    // before it is read. Words overwritten in the meantime may then never be sampled.
    core_.onClockMove({});
  }
}

void AdcDma::observe() { sync(core_.now()); }

void AdcDma::observeChannel(uint32_t channel) {
  if (!dma_.running || channel >= dma_.channelRanks.size()) return;
  // Taking away the lowest set bit each time visits just the ranks that sample this channel; the
  // other ranks' cursors stay behind.
  for (uint32_t ranks = dma_.channelRanks[channel]; ranks != 0; ranks &= ranks - 1)
    syncRank(static_cast<uint32_t>(std::countr_zero(ranks)), core_.now());
}

uint64_t AdcDma::wordsWritten() {
  observe();
  uint64_t words = 0;
  // A cursor's scan number counts the words its rank has finished, including those skipped because
  // later ones would overwrite them.
  for (const RankCursor& c : dma_.cursors) words += c.scan;
  return words;
}

void AdcDma::dmaEvent() {
  if (!dma_.running) return;
  (dma_.nextIsHalf ? dma_.halfFlag : dma_.completeFlag) = true;
  // The flag is set before the interrupt is made pending, so the handler can tell which half is
  // ready. Booking the next event comes last because it changes nextIsHalf, which chose the flag.
  core_.setPending(exception::kDma1Channel1);
  scheduleDmaEvent();
}

}  // namespace tipctl::sim
