// ADC1 and ADC2 in dual regular simultaneous mode, and DMA1 channel 1 writing their result pairs
// into the firmware's circular ring.
//
// Contract: after the dual start, scans follow each other without a gap; each rank samples both
// pins over its sampling window and its word (ADC1 in bits 0-15, ADC2 in 16-31) reaches the ring
// 12.5 ADC clocks after the window. The ring is written lazily: before the clock moves, every word
// whose conversion has ended by then is sampled from the world at its own sampling instant and
// stored, so the ring is exact whenever code reads it. With setEveryWord(false) (the firmware
// harness) the ring is written only when observe() says that code is about to read it, or
// observeChannel() that it reads one input: then the words of the ranks that convert it, while
// the others wait (the world answers for a past instant, see ChipSide::sampleAnalog). Words the
// DMA overwrote before that are never sampled; the words left in the ring are exact. The DMA's
// word count and events do not depend on it. The half-transfer and transfer-complete points are
// the only events; their flags stay set until dmaTakeFlags(), so the DMA interrupt is pending
// again after a handler that leaves them. A set-up the station's wiring cannot run (other modes,
// triggers, alignments per ADC) is refused with a board error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mcu/mcu_core.h"
#include "mcu/mcu_rcc.h"

namespace tipctl::sim {

class AdcDma {
 public:
  static constexpr int kAdcs = 3;  // index = ADC number (ADC1, ADC2)
  static constexpr uint32_t kMaxChannels = 18;

  AdcDma(McuCore& core, const Rcc& rcc);

  HAL_StatusTypeDef dmaInit(const DMA_InitTypeDef& init);
  struct DmaFlags {
    bool halfTransfer;
    bool transferComplete;
  };
  // Reads and clears the half-transfer and transfer-complete flags of DMA1 channel 1.
  DmaFlags dmaTakeFlags();

  HAL_StatusTypeDef init(int adc, const ADC_InitTypeDef& init);
  HAL_StatusTypeDef configChannel(int adc, const ADC_ChannelConfTypeDef& conf);
  HAL_StatusTypeDef multiMode(int adc, const ADC_MultiModeTypeDef& mode);
  HAL_StatusTypeDef calibrate(int adc);
  HAL_StatusTypeDef start(int adc);
  HAL_StatusTypeDef startDualDma(int adc, const DMA_HandleTypeDef* dma, uint32_t* ring,
                                 uint32_t length);
  // Whether every word is written as the clock passes it (the default), or only on observe().
  void setEveryWord(bool every);
  // Code is about to read the ring or the latest words: brings them up to now.
  void observe();
  // Code is about to read the ring's samples of ADC channel `channel`: brings them up to now.
  void observeChannel(uint32_t channel);
  bool calibrated(int adc) const { return adcs_[adc].calibrated; }
  bool converting() const { return dma_.running; }
  // Nanoseconds per sample set (all ranks of both ADCs) as configured.
  uint64_t setPeriodNs() const;
  // Words the DMA has written into the ring since the start.
  uint64_t wordsWritten();
  // The latest word the DMA wrote for a rank (1-based), as of now. Looking at it writes nothing
  // into the ring.
  uint32_t latestWord(uint32_t rank);

 private:
  struct Adc {
    bool initialised = false;
    ADC_InitTypeDef init{};
    std::array<std::optional<ADC_ChannelConfTypeDef>, 17> ranks{};  // index = rank
    uint32_t dualMode = ADC_MODE_INDEPENDENT;
    bool calibrated = false;
    bool started = false;
  };
  // One rank of the scan: the pins both ADCs sample and when, relative to the scan's start.
  struct RankPlan {
    std::optional<Pin> masterPin;
    std::optional<Pin> slavePin;
    double sampleEndNs = 0.0;  // end of the sampling window
    double wordEndNs = 0.0;    // end of the conversion: the word reaches the ring
  };
  // Where the writing of one rank's words stands: the next scan whose word of this rank is not
  // in the ring yet, its slot there and the time its conversion ends.
  struct RankCursor {
    uint64_t scan = 0;
    uint32_t slot = 0;
    uint64_t nextWordEndNs = 0;
  };
  struct Dma {
    bool initialised = false;
    DMA_InitTypeDef init{};
    bool running = false;
    volatile uint32_t* ring = nullptr;
    uint32_t length = 0;
    uint64_t startNs = 0;
    bool halfFlag = false;
    bool completeFlag = false;
    bool nextIsHalf = false;  // the event scheduled is a half transfer (else a complete)
    uint64_t eventWords = 0;  // words at the latest half-transfer or complete event
    std::vector<RankPlan> plan;
    std::vector<uint32_t> latest;  // per rank
    double scanNs = 0.0;
    bool leftAligned = false;
    std::vector<RankCursor> cursors;  // per rank
    uint64_t keptScans = 0;           // words of one rank the ring holds at most
    uint64_t skipAfterNs = 0;         // a cursor behind t by less has nothing to skip
    std::array<uint32_t, kMaxChannels> channelRanks{};  // per ADC channel: the ranks converting it
  };

  // Writes every word whose conversion has ended by t.
  void sync(uint64_t t);
  // The same for the words of one rank (0-based).
  void syncRank(uint32_t rank, uint64_t t);
  void skipOverwrittenScans(uint32_t rank, uint64_t t);
  // Moves a rank's cursor to the start of `scan`.
  void placeCursor(uint32_t rank, uint64_t scan);
  // The word that a rank (0-based) converts in `scan`, sampled from the world.
  uint32_t wordOf(uint32_t rank, uint64_t scan);
  // Time at which a rank's word of `scan` reaches the ring.
  uint64_t wordEndNs(uint32_t rank, uint64_t scan) const;
  // The latest scan (from the rank's cursor on) whose word of `rank` has reached the ring by t;
  // the cursor's own scan if none has.
  uint64_t lastEndedScan(uint32_t rank, uint64_t t) const;
  // Time at which word k (counted from the start) reaches the ring.
  uint64_t wordEndNs(uint64_t k) const;
  void scheduleDmaEvent();
  void dmaEvent();
  static std::string name(int adc) { return "ADC" + std::to_string(adc); }

  McuCore& core_;
  const Rcc& rcc_;
  std::array<Adc, kAdcs> adcs_{};
  Dma dma_{};
};

}  // namespace tipctl::sim
