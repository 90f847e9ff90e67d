// A bare virtual MCU with its world, clocked as the station clocks it, for tests of the board
// that need no firmware.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mcu/firmware_runner.h"
#include "mcu/virtual_mcu.h"
#include "world/world.h"

namespace tipctl::sim::testing {

inline constexpr uint64_t kUs = 1'000;
inline constexpr uint64_t kMs = 1'000'000;

class BoardTest : public ::testing::Test {
 protected:
  explicit BoardTest(const world::WorldParams& params = {}) : world(params), mcu(world) {}

  // 48 MHz from HSI/2 x 12, APB1 at 24 MHz (timers at 48 MHz), ADC at 8 MHz, SysTick 1 ms.
  void clockAsStation() {
    RCC_OscInitTypeDef osc{};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSI;
    osc.HSIState = RCC_HSI_ON;
    osc.PLL = {RCC_PLL_ON, RCC_PLLSOURCE_HSI_DIV2, RCC_PLL_MUL12};
    ASSERT_EQ(mcu.rcc().oscConfig(osc), HAL_OK);
    RCC_ClkInitTypeDef clk{
        RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2,
        RCC_SYSCLKSOURCE_PLLCLK, RCC_SYSCLK_DIV1, RCC_HCLK_DIV2, RCC_HCLK_DIV1};
    ASSERT_EQ(mcu.rcc().clockConfig(clk, FLASH_LATENCY_1), HAL_OK);
    RCC_PeriphCLKInitTypeDef periph{};
    periph.PeriphClockSelection = RCC_PERIPHCLK_ADC;
    periph.AdcClockSelection = RCC_ADCPCLK2_DIV6;
    ASSERT_EQ(mcu.rcc().periphClkConfig(periph), HAL_OK);
    for (RCC_Peripheral p :
         {RCC_PERIPH_AFIO, RCC_PERIPH_GPIOA, RCC_PERIPH_GPIOB, RCC_PERIPH_DMA1, RCC_PERIPH_ADC1,
          RCC_PERIPH_ADC2, RCC_PERIPH_SPI1, RCC_PERIPH_TIM3, RCC_PERIPH_TIM4})
      mcu.rcc().enableClock(p);
  }

  // The dual ADC as the station sets it up: ADC1 ranks 1/3, ADC2 ranks 4/2, 239.5 cycles.
  void setUpAdcs() {
    ADC_InitTypeDef init{ADC_DATAALIGN_RIGHT, ADC_SCAN_ENABLE, ENABLE, 2, DISABLE, 0,
                         ADC_SOFTWARE_START};
    ASSERT_EQ(mcu.adc().init(2, init), HAL_OK);
    ASSERT_EQ(mcu.adc().configChannel(2, {ADC_CHANNEL_4, 1, ADC_SAMPLETIME_239CYCLES_5}), HAL_OK);
    ASSERT_EQ(mcu.adc().configChannel(2, {ADC_CHANNEL_2, 2, ADC_SAMPLETIME_239CYCLES_5}), HAL_OK);
    ASSERT_EQ(mcu.adc().init(1, init), HAL_OK);
    ASSERT_EQ(mcu.adc().multiMode(1, {ADC_DUALMODE_REGSIMULT}), HAL_OK);
    ASSERT_EQ(mcu.adc().configChannel(1, {ADC_CHANNEL_1, 1, ADC_SAMPLETIME_239CYCLES_5}), HAL_OK);
    ASSERT_EQ(mcu.adc().configChannel(1, {ADC_CHANNEL_3, 2, ADC_SAMPLETIME_239CYCLES_5}), HAL_OK);
    DMA_InitTypeDef dma{DMA_PERIPH_TO_MEMORY, DMA_PINC_DISABLE,    DMA_MINC_ENABLE,
                        DMA_PDATAALIGN_WORD,  DMA_MDATAALIGN_WORD, DMA_CIRCULAR,
                        DMA_PRIORITY_HIGH};
    ASSERT_EQ(mcu.adc().dmaInit(dma), HAL_OK);
    dmaHandle.Init = dma;
  }

  // TIM4 as the heater PWM: 48 MHz / 17, 1501 counts, channel 3 in PWM mode 1; PB8 on the timer.
  void setUpHeaterPwm(uint32_t pulse) {
    TIM_Base_InitTypeDef base{16, TIM_COUNTERMODE_UP, 1500, TIM_CLOCKDIVISION_DIV1, 0, 0};
    ASSERT_EQ(mcu.tim4().pwmInit(base), HAL_OK);
    TIM_OC_InitTypeDef oc{};
    oc.OCMode = TIM_OCMODE_PWM1;
    oc.Pulse = pulse;
    oc.OCPolarity = TIM_OCPOLARITY_HIGH;
    ASSERT_EQ(mcu.tim4().pwmConfigChannel(oc, TIM_CHANNEL_3), HAL_OK);
    GPIO_InitTypeDef pin{GPIO_PIN_8, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW};
    mcu.gpio().init(Port::B, pin);
  }

  // Runs code where the firmware's code runs, so that the chip can stop it; returns the state it
  // leaves the firmware in.
  FirmwareRunner::State runAsFirmware(const std::function<void()>& code) {
    FirmwareRunner runner(mcu, {});
    return runner.call(code);
  }

  bool hasError(const std::string& operation) const {
    for (const BoardError& e : mcu.errors())
      if (e.operation == operation) return true;
    return false;
  }

  world::World world;
  VirtualMcu mcu;
  DMA_HandleTypeDef dmaHandle{};
};

}  // namespace tipctl::sim::testing
