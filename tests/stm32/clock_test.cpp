// Clock tree and core services: what the station's clock set-up writes, and that every ready
// flag that never comes ends the call with a failure instead of a hang.
#include <gtest/gtest.h>

#include "firmware_hooks.h"
#include "register_file.h"
#include "stm32f103/cortex_regs.h"
#include "stm32f103/flash_regs.h"
#include "stm32f103/memory_map.h"
#include "stm32f103/rcc_regs.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

// Bits read from RM0008 for this test rather than taken from the backend's headers, so that a
// wrong constant in the backend fails here.
constexpr uint32_t CR_HSIRDY = 1u << 1, CR_PLLRDY = 1u << 25, CSR_LSIRDY = 1u << 1;
// SWS repeats SW two bits higher: 2 in bits 1:0 asks for the PLL, 2 in bits 3:2 reports that it
// drives the system clock.
constexpr uint32_t CFGR_SWS_PLL = 2u << 2;

RCC_OscInitTypeDef stationOscillators() {
  RCC_OscInitTypeDef osc{};
  osc.OscillatorType = RCC_OSCILLATORTYPE_HSI | RCC_OSCILLATORTYPE_LSI;
  osc.HSIState = RCC_HSI_ON;
  osc.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
  osc.LSIState = RCC_LSI_ON;
  osc.PLL.PLLState = RCC_PLL_ON;
  osc.PLL.PLLSource = RCC_PLLSOURCE_HSI_DIV2;
  // The 8 MHz HSI is halved before the PLL: 8 / 2 * 12 = 48 MHz.
  osc.PLL.PLLMUL = RCC_PLL_MUL12;
  return osc;
}

RCC_ClkInitTypeDef stationBusClocks() {
  RCC_ClkInitTypeDef clk{};
  clk.ClockType =
      RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
  clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
  clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
  // APB1 may run at 36 MHz at most, so it gets 48 / 2 = 24 MHz while APB2 stays at 48 MHz.
  clk.APB1CLKDivider = RCC_HCLK_DIV2;
  clk.APB2CLKDivider = RCC_HCLK_DIV1;
  return clk;
}

// Plays the hardware's part, since nothing in the register file raises a ready flag; call it
// before HAL_RCC_OscConfig. The plain assignments clear the enable bits, so those found set later
// were written by the HAL.
void readyFlagsUp() {
  RCC->CR = CR_HSIRDY | CR_PLLRDY;
  RCC->CSR = CSR_LSIRDY;
}

TEST(ClockTree, StationConfigurationRuns48MHzWithTheBusDividersAndOneWaitState) {
  readyFlagsUp();
  RCC_OscInitTypeDef osc = stationOscillators();
  ASSERT_EQ(HAL_RCC_OscConfig(&osc), HAL_OK);
  RCC->CFGR = RCC->CFGR | CFGR_SWS_PLL;  // the hardware follows SW once the PLL is locked
  RCC_ClkInitTypeDef clk = stationBusClocks();
  // Flash needs one wait state above 24 MHz and up to 48 MHz.
  ASSERT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_1), HAL_OK);
  RCC_PeriphCLKInitTypeDef adc{};
  adc.PeriphClockSelection = RCC_PERIPHCLK_ADC;
  adc.AdcClockSelection = RCC_ADCPCLK2_DIV6;
  ASSERT_EQ(HAL_RCCEx_PeriphCLKConfig(&adc), HAL_OK);

  const uint32_t cr = RCC->CR, cfgr = RCC->CFGR;
  EXPECT_EQ(cr & 0x1u, 0x1u) << "HSION";
  EXPECT_EQ((cr >> 3) & 0x1Fu, 16u) << "HSITRIM";
  EXPECT_EQ(cr & (1u << 24), 1u << 24) << "PLLON";
  EXPECT_EQ(RCC->CSR & 0x1u, 0x1u) << "LSION";
  EXPECT_EQ(cfgr & 0x3u, 2u) << "SW = PLL";
  EXPECT_EQ((cfgr >> 4) & 0xFu, 0u) << "HPRE /1";
  // PPRE1 codes below 4 leave the clock undivided; 4 is the first real divider, by 2.
  EXPECT_EQ((cfgr >> 8) & 0x7u, 4u) << "PPRE1 /2";
  EXPECT_EQ((cfgr >> 11) & 0x7u, 0u) << "PPRE2 /1";
  // Code 2 divides by 6, which gives the ADC 48 / 6 = 8 MHz, under its 14 MHz limit.
  EXPECT_EQ((cfgr >> 14) & 0x3u, 2u) << "ADCPRE /6";
  EXPECT_EQ(cfgr & (1u << 16), 0u) << "PLLSRC = HSI/2";
  // The field holds the factor less two: 12 - 2 = 10.
  EXPECT_EQ((cfgr >> 18) & 0xFu, 10u) << "PLLMUL x12";
  EXPECT_EQ(FLASH->ACR & 0x7u, 1u) << "LATENCY";
  EXPECT_EQ(HAL_RCC_GetHCLKFreq(), 48000000u);
  // SysTick counts from LOAD down through 0, so 1 ms takes 48000000 / 1000 - 1 = 47999.
  EXPECT_EQ(SysTick->LOAD, 47999u) << "1 ms tick re-timed for 48 MHz";
}

// Each row leaves one ready flag down; the call waiting for it must give up and say so.
struct MissingFlag {
  const char* name;
  uint32_t cr, csr;
  // Whether the test sets SWS in the hardware's place once the oscillators are up; read only when
  // HAL_RCC_OscConfig is expected to succeed.
  bool clockSwitchFollows;
  bool failsInOscConfig;
};

void PrintTo(const MissingFlag& row, std::ostream* out) { *out << row.name; }

class ClockTreeTimeout : public testing::TestWithParam<MissingFlag> {};

TEST_P(ClockTreeTimeout, ReportsTimeoutInsteadOfWaitingForever) {
  const MissingFlag& row = GetParam();
  RCC->CR = row.cr;
  RCC->CSR = row.csr;
  RCC_OscInitTypeDef osc = stationOscillators();
  const HAL_StatusTypeDef oscStatus = HAL_RCC_OscConfig(&osc);
  // Without its oscillators the clock switch has nothing to run on, so these rows end here.
  if (row.failsInOscConfig) {
    EXPECT_EQ(oscStatus, HAL_TIMEOUT);
    return;
  }
  ASSERT_EQ(oscStatus, HAL_OK);
  if (row.clockSwitchFollows) RCC->CFGR = RCC->CFGR | CFGR_SWS_PLL;
  RCC_ClkInitTypeDef clk = stationBusClocks();
  EXPECT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_1), HAL_TIMEOUT);
}

// Three rows leave out one oscillator flag each and must fail in HAL_RCC_OscConfig. SWS has all
// three flags up, so only the wait for the clock switch can time out.
INSTANTIATE_TEST_SUITE_P(ReadyFlags, ClockTreeTimeout,
                         testing::Values(MissingFlag{"HSI", CR_PLLRDY, CSR_LSIRDY, true, true},
                                         MissingFlag{"LSI", CR_HSIRDY | CR_PLLRDY, 0, true, true},
                                         MissingFlag{"PLL", CR_HSIRDY, CSR_LSIRDY, true, true},
                                         MissingFlag{"SWS", CR_HSIRDY | CR_PLLRDY, CSR_LSIRDY,
                                                     false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClockTree, RejectsWhatTheChipCannotDo) {
  // With the flags up, an error below comes from checking the arguments and not from a wait that
  // ran out.
  readyFlagsUp();
  RCC_OscInitTypeDef pllTooFast = stationOscillators();
  pllTooFast.PLL.PLLMUL = 17;
  EXPECT_EQ(HAL_RCC_OscConfig(&pllTooFast), HAL_ERROR);
  RCC_OscInitTypeDef crystal = stationOscillators();
  // HSI and LSI stay in the request, so one refused oscillator fails the whole call.
  crystal.OscillatorType |= RCC_OSCILLATORTYPE_HSE;
  crystal.HSEState = RCC_HSE_ON;
  EXPECT_EQ(HAL_RCC_OscConfig(&crystal), HAL_ERROR);
  RCC_ClkInitTypeDef ahbBy3 = stationBusClocks();
  // The AHB prescaler divides only by powers of two.
  ahbBy3.AHBCLKDivider = 3;
  EXPECT_EQ(HAL_RCC_ClockConfig(&ahbBy3, FLASH_LATENCY_1), HAL_ERROR);
  RCC_PeriphCLKInitTypeDef adcBy5{RCC_PERIPHCLK_ADC, 0, 5, 0};
  EXPECT_EQ(HAL_RCCEx_PeriphCLKConfig(&adcBy5), HAL_ERROR);
}

TEST(CoreServices, InitTurnsPrefetchOnGivesAllBitsToPreemptionAndStartsA1msTickOnHsi) {
  ASSERT_EQ(HAL_Init(), HAL_OK);
  EXPECT_EQ(FLASH->ACR & (1u << 4), 1u << 4) << "PRFTBE";
  // A write to AIRCR counts only with 0x05FA in its upper half; PRIGROUP 3 makes all four
  // implemented priority bits preemption bits.
  EXPECT_EQ(SCB->AIRCR, 0x05FA0300u) << "VECTKEY and PRIGROUP 3";
  // The core still runs on the 8 MHz HSI here: 8000000 / 1000 - 1.
  EXPECT_EQ(SysTick->LOAD, 7999u);
  EXPECT_EQ(SysTick->CTRL, 0x7u) << "core clock, interrupt, enabled";
  EXPECT_EQ(firmware_hooks::calls(), std::vector<std::string>{"HAL_MspInit "});
}

struct PrioritySlot {
  IRQn_Type irq;
  uint32_t preempt;
  uint32_t byteAddress;
};

TEST(CoreServices, PrioritiesLandInTheUpperNibbleOfTheirOwnByte) {
  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  const PrioritySlot slots[] = {
      {SysTick_IRQn, 0xC, 0xE000ED23},           // SHPR3, byte of exception 15
      {MemoryManagement_IRQn, 0x3, 0xE000ED18},  // SHPR1, byte of exception 4
      {SVCall_IRQn, 0x5, 0xE000ED1F},            // SHPR2, byte of exception 11
      {EXTI9_5_IRQn, 0x9, 0xE000E417},           // NVIC_IPR5, byte 3
      {TIM3_IRQn, 0x1, 0xE000E41D},              // NVIC_IPR7, byte 1
  };
  // All slots are written before any is read, so a later write that lands on an earlier slot's
  // byte shows up.
  for (const PrioritySlot& slot : slots) HAL_NVIC_SetPriority(slot.irq, slot.preempt, 0);
  for (const PrioritySlot& slot : slots) {
    // The register file is read by whole words. For TIM3, 0xE000E41D gives the word at 0xE000E41C
    // and byte 1, so a shift by 8; priority 1 must read 0x10 because only the upper four bits
    // exist.
    const uint32_t word = register_file::word(slot.byteAddress & ~3u);
    EXPECT_EQ((word >> (8 * (slot.byteAddress % 4))) & 0xFFu, slot.preempt << 4)
        << "IRQn " << slot.irq;
  }
}

TEST(CoreServices, EnablingAnInterruptSetsOnlyItsBit) {
  HAL_NVIC_EnableIRQ(DMA1_Channel1_IRQn);
  // DMA1_Channel1 is interrupt 11, and ISER[0] covers 0 to 31.
  EXPECT_EQ(NVIC->ISER[0], 1u << 11);
  HAL_NVIC_EnableIRQ(SysTick_IRQn);  // system handlers have no enable bit
  EXPECT_EQ(NVIC->ISER[0], 1u << 11);
}

}  // namespace
