// The dual ADC and its DMA ring: regular sequences and sample times, dual mode on the master,
// the DMA channel set-up and start, and the dispatch of half and complete transfers.
#include <gtest/gtest.h>

#include "firmware_hooks.h"
#include "stm32f103/adc_regs.h"
#include "stm32f103/dma_regs.h"
#include "stm32f103/memory_map.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

// Runs the HAL's ADC and DMA calls on a register file that acts as plain memory and compares what
// they leave there with values worked out by hand. The helpers build handles for either converter
// and for the DMA channel, and the set-up tests use them directly. The start tests first link ADC1
// with its channel and select dual mode, then rely on the slave being powered before the master
// starts. The dispatch tests build on the same linked handles, but raise the channel's flags by
// hand and call the interrupt handler themselves.
constexpr uint32_t kRingWords = 20;

ADC_HandleTypeDef stationAdc(ADC_TypeDef* instance) {
  ADC_HandleTypeDef hadc{};
  hadc.Instance = instance;
  hadc.Init.DataAlign = ADC_DATAALIGN_RIGHT;
  hadc.Init.ScanConvMode = ADC_SCAN_ENABLE;
  hadc.Init.ContinuousConvMode = ENABLE;
  hadc.Init.DiscontinuousConvMode = DISABLE;
  hadc.Init.ExternalTrigConv = ADC_SOFTWARE_START;
  // The length field holds the count less one, so 2 conversions give L = 1, the 1u << 20 expected
  // in SQR1.
  hadc.Init.NbrOfConversion = 2;
  return hadc;
}

// A failed ASSERT here returns from this helper only; the calling test goes on and its register
// checks then fail too.
void configureRanks(ADC_HandleTypeDef& hadc, uint32_t rank1, uint32_t rank2) {
  ADC_ChannelConfTypeDef first{rank1, ADC_REGULAR_RANK_1, ADC_SAMPLETIME_239CYCLES_5};
  ADC_ChannelConfTypeDef second{rank2, ADC_REGULAR_RANK_2, ADC_SAMPLETIME_239CYCLES_5};
  ASSERT_EQ(HAL_ADC_ConfigChannel(&hadc, &first), HAL_OK);
  ASSERT_EQ(HAL_ADC_ConfigChannel(&hadc, &second), HAL_OK);
}

DMA_HandleTypeDef stationDma() {
  DMA_HandleTypeDef hdma{};
  hdma.Instance = DMA1_Channel1;
  // Both sides move whole words because in dual mode one read of ADC1_DR carries two results: ADC1
  // in the lower half, ADC2 in the upper.
  hdma.Init = {DMA_PERIPH_TO_MEMORY, DMA_PINC_DISABLE, DMA_MINC_ENABLE,  DMA_PDATAALIGN_WORD,
               DMA_MDATAALIGN_WORD,  DMA_CIRCULAR,     DMA_PRIORITY_HIGH};
  return hdma;
}

struct AdcCase {
  const char* name;
  ADC_TypeDef* instance;
  uint32_t rank1, rank2;
  uint32_t sqr3, smpr2;
};

void PrintTo(const AdcCase& row, std::ostream* out) { *out << row.name; }

class AdcSetUp : public testing::TestWithParam<AdcCase> {};

TEST_P(AdcSetUp, ScansTwoChannelsContinuouslyAt239CyclesOnSoftwareStart) {
  const AdcCase& c = GetParam();
  ADC_HandleTypeDef hadc = stationAdc(c.instance);
  ASSERT_EQ(HAL_ADC_Init(&hadc), HAL_OK);
  configureRanks(hadc, c.rank1, c.rank2);
  // Compared whole, not masked, so that any stray mode or interrupt bit fails the test.
  EXPECT_EQ(c.instance->CR1, 1u << 8) << "SCAN only";
  EXPECT_EQ(c.instance->CR2, (1u << 20) | (7u << 17) | (1u << 1))
      << "EXTTRIG, EXTSEL = SWSTART, CONT, converter still off";
  EXPECT_EQ(c.instance->SQR1, 1u << 20) << "L = 2 conversions";
  EXPECT_EQ(c.instance->SQR3, c.sqr3);
  EXPECT_EQ(c.instance->SMPR2, c.smpr2);
  EXPECT_EQ(firmware_hooks::calls(),
            std::vector<std::string>{std::string("HAL_ADC_MspInit ") + c.name});
}

// SQR3 takes 5 bits per rank and SMPR2 3 bits per channel. For ADC1, channels 1 and 3 give 1 | 3
// << 5 = 0x61, and sample time code 7 lands at bits 3 and 9.
INSTANTIATE_TEST_SUITE_P(
    StationAdcs, AdcSetUp,
    testing::Values(AdcCase{"ADC1", ADC1, 1, 3, 1u | (3u << 5), (7u << 3) | (7u << 9)},
                    AdcCase{"ADC2", ADC2, 4, 2, 4u | (2u << 5), (7u << 12) | (7u << 6)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdcSetUp, DualRegularSimultaneousModeIsSetOnTheMasterOnly) {
  ADC_HandleTypeDef hadc1 = stationAdc(ADC1);
  ADC_HandleTypeDef hadc2 = stationAdc(ADC2);
  ADC_MultiModeTypeDef dual{ADC_DUALMODE_REGSIMULT};
  // The refused call comes first, so the mode read from ADC1 below can only come from the master's
  // own call.
  EXPECT_EQ(HAL_ADCEx_MultiModeConfigChannel(&hadc2, &dual), HAL_ERROR);
  ASSERT_EQ(HAL_ADCEx_MultiModeConfigChannel(&hadc1, &dual), HAL_OK);
  EXPECT_EQ((ADC1->CR1 >> 16) & 0xFu, 6u) << "DUALMOD = regular simultaneous";
}

TEST(AdcSetUp, RejectsChannelsRanksAndSampleTimesOutOfRange) {
  ADC_HandleTypeDef hadc = stationAdc(ADC1);
  // Each entry breaks one limit and keeps the rest valid: channel 18 is past 17, ranks 0 and 17
  // lie outside 1 to 16, and sample time 8 does not fit its 3-bit field.
  for (ADC_ChannelConfTypeDef bad :
       {ADC_ChannelConfTypeDef{18, 1, 7}, ADC_ChannelConfTypeDef{1, 0, 7},
        ADC_ChannelConfTypeDef{1, 17, 7}, ADC_ChannelConfTypeDef{1, 1, 8}}) {
    EXPECT_EQ(HAL_ADC_ConfigChannel(&hadc, &bad), HAL_ERROR);
  }
}

TEST(AdcCalibration, ConverterThatNeverFinishesIsReportedAsFailure) {
  ADC_HandleTypeDef hadc2 = stationAdc(ADC2);
  // In the register file RSTCAL and CAL stay set, like a converter that never completes.
  EXPECT_EQ(HAL_ADCEx_Calibration_Start(&hadc2), HAL_ERROR);
  EXPECT_EQ(ADC2->CR2 & 0x1u, 0x1u) << "powered for the calibration";
}

class AdcDmaStart : public testing::Test {
 protected:
  void SetUp() override {
    // The handles point at each other, as __HAL_LINKDMA would leave them. Both are fixture
    // members, so the pointers stay valid for the whole test.
    hadc1.DMA_Handle = &hdma;
    hdma.Parent = &hadc1;
    ASSERT_EQ(HAL_DMA_Init(&hdma), HAL_OK);
    ADC_MultiModeTypeDef dual{ADC_DUALMODE_REGSIMULT};
    ASSERT_EQ(HAL_ADCEx_MultiModeConfigChannel(&hadc1, &dual), HAL_OK);
  }

  ADC_HandleTypeDef hadc1 = stationAdc(ADC1);
  ADC_HandleTypeDef hadc2 = stationAdc(ADC2);
  DMA_HandleTypeDef hdma = stationDma();
  uint32_t ring[kRingWords] = {};
};

TEST_F(AdcDmaStart, SlaveIsOnlyPoweredAndTheMasterStreamsIntoTheRing) {
  ASSERT_EQ(HAL_ADC_Start(&hadc2), HAL_OK);
  EXPECT_EQ(ADC2->CR2, 1u) << "ADON without SWSTART: the master triggers both";
  ASSERT_EQ(HAL_ADCEx_MultiModeStart_DMA(&hadc1, ring, kRingWords), HAL_OK);

  EXPECT_EQ(DMA1_Channel1->CPAR, 0x4001244Cu) << "ADC1_DR";
  EXPECT_EQ(DMA1_Channel1->CMAR, busAddress(ring));
  // CNDTR counts transfers, not bytes: 20 for the ring, although it takes 80 bytes.
  EXPECT_EQ(DMA1_Channel1->CNDTR, kRingWords);
  // PL high, MSIZE and PSIZE 32 bit, MINC, CIRC, peripheral to memory, TEIE HTIE TCIE, EN.
  EXPECT_EQ(DMA1_Channel1->CCR, (2u << 12) | (2u << 10) | (2u << 8) | (1u << 7) | (1u << 5) | 0xFu);
  // The register file keeps the last value written, so the clear can be read back; 0xF covers the
  // global, complete, half and error flags of channel 1.
  EXPECT_EQ(DMA1->IFCR, 0xFu) << "old flags of channel 1 cleared before the start";
  EXPECT_EQ(ADC1->CR2 & ((1u << 22) | (1u << 8) | 1u), (1u << 22) | (1u << 8) | 1u)
      << "SWSTART, DMA, ADON";
}

TEST_F(AdcDmaStart, MasterRefusesToStartWhileTheSlaveIsOff) {
  // The slave is configured but HAL_ADC_Start was not called for it. The refusal must come before
  // any side effect: neither the channel enable nor SWSTART may be set.
  EXPECT_EQ(HAL_ADCEx_MultiModeStart_DMA(&hadc1, ring, kRingWords), HAL_ERROR);
  EXPECT_EQ(DMA1_Channel1->CCR & 1u, 0u);
  EXPECT_EQ(ADC1->CR2 & (1u << 22), 0u);
}

struct DmaEvent {
  const char* name;
  uint32_t isr;
  uint32_t ifcr;  // what the handler writes last
  std::vector<std::string> calls;
};

void PrintTo(const DmaEvent& row, std::ostream* out) { *out << row.name; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DmaDispatch : public AdcDmaStart, public testing::WithParamInterface<DmaEvent> {};

TEST_P(DmaDispatch, EachFlagReachesItsCallbackOnceAndIsClearedAlone) {
  // The fixture initialises the channel without starting it, so the interrupt enables have to be
  // set here.
  DMA1_Channel1->CCR = DMA1_Channel1->CCR | 0x6u;  // HTIE, TCIE as the start leaves them
  DMA1->ISR = GetParam().isr;
  DMA1->IFCR = 0;
  HAL_DMA_IRQHandler(&hdma);
  EXPECT_EQ(firmware_hooks::calls(), GetParam().calls);
  EXPECT_EQ(DMA1->IFCR, GetParam().ifcr);
}

// Bits 0 to 2 of ISR are the global, complete and half flags of channel 1. With 0x7 both callbacks
// run, half first, and the last clear written is 0x2 for complete; 0x70 holds the same flags of
// channel 2, so nothing is called or cleared.
INSTANTIATE_TEST_SUITE_P(
    Flags, DmaDispatch,
    testing::Values(DmaEvent{"half", 0x5, 0x4, {"HAL_ADC_ConvHalfCpltCallback ADC1"}},
                    DmaEvent{"complete", 0x3, 0x2, {"HAL_ADC_ConvCpltCallback ADC1"}},
                    DmaEvent{
                        "both_half_first",
                        0x7,
                        0x2,
                        {"HAL_ADC_ConvHalfCpltCallback ADC1", "HAL_ADC_ConvCpltCallback ADC1"}},
                    DmaEvent{"other_channel", 0x70, 0x0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
