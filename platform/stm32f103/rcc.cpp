// Clock tree set-up: oscillators, PLL, bus dividers, ADC prescaler, flash wait states and the
// peripheral clock gates (RM0008 section 7).
#include "bounded_wait.h"
#include "clocks.h"
#include "flash_regs.h"
#include "memory_map.h"
#include "rcc_regs.h"
#include "register_access.h"
#include "stm32f1xx_hal.h"
#include "stm32f1xx_hal_conf.h"

using namespace stm32f103;

namespace {

// Start-up times with margin: HSI and LSI are ready within microseconds, the PLL locks within
// 200 us, and a clock switch completes a few cycles after its source is ready.
constexpr uint32_t HSI_READY_TIMEOUT_MS = 2;
constexpr uint32_t LSI_READY_TIMEOUT_MS = 2;
constexpr uint32_t PLL_READY_TIMEOUT_MS = 2;
constexpr uint32_t CLOCK_SWITCH_TIMEOUT_MS = 5;

constexpr uint32_t INVALID_CODE = 0xFFFFFFFFu;
constexpr uint32_t PLL_MUL_MIN = 2;
constexpr uint32_t PLL_MUL_MAX = 16;
constexpr uint32_t PLLMUL_CODE_X16 = PLL_MUL_MAX - PLL_MUL_MIN;  // codes 1110 and 1111 are x16
constexpr uint32_t HPRE_FIRST_DIVIDING_CODE = RCC_HPRE_DIV2;
constexpr uint32_t PPRE_FIRST_DIVIDING_CODE = RCC_PPRE_DIV2;
constexpr uint32_t HSITRIM_MAX = RCC_CR_HSITRIM_Msk >> RCC_CR_HSITRIM_Pos;

uint32_t sysclkSource() { return readField(RCC->CFGR, RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_Pos); }

// AHB prescaler code for a division factor; INVALID_CODE for factors the chip lacks.
uint32_t ahbPrescalerCode(uint32_t divider) {
  switch (divider) {
    case 1: return RCC_HPRE_DIV1;
    case 2: return RCC_HPRE_DIV2;
    case 4: return RCC_HPRE_DIV4;
    case 8: return RCC_HPRE_DIV8;
    case 16: return RCC_HPRE_DIV16;
    case 64: return RCC_HPRE_DIV64;
    case 128: return RCC_HPRE_DIV128;
    case 256: return RCC_HPRE_DIV256;
    case 512: return RCC_HPRE_DIV512;
    default: return INVALID_CODE;
  }
}

// APB prescaler code for a division factor; INVALID_CODE for factors the chip lacks.
uint32_t apbPrescalerCode(uint32_t divider) {
  switch (divider) {
    case 1: return RCC_PPRE_DIV1;
    case 2: return RCC_PPRE_DIV2;
    case 4: return RCC_PPRE_DIV4;
    case 8: return RCC_PPRE_DIV8;
    case 16: return RCC_PPRE_DIV16;
    default: return INVALID_CODE;
  }
}

// ADC prescaler code for a division factor of PCLK2 (2, 4, 6 or 8).
uint32_t adcPrescalerCode(uint32_t divider) {
  if (divider < 2 || divider > 8 || divider % 2 != 0) return INVALID_CODE;
  return divider / 2 - 1;
}

// log2 of the AHB division factor of a HPRE code (the /32 step is missing).
uint32_t ahbShift(uint32_t code) {
  if (code < HPRE_FIRST_DIVIDING_CODE) return 0;
  const uint32_t shift = code - HPRE_FIRST_DIVIDING_CODE + 1;
  return shift >= 5 ? shift + 1 : shift;
}

uint32_t apbShift(uint32_t code) {
  return code < PPRE_FIRST_DIVIDING_CODE ? 0 : code - PPRE_FIRST_DIVIDING_CODE + 1;
}

HAL_StatusTypeDef configureHsi(const RCC_OscInitTypeDef& osc) {
  // The internal RC is the station's only clock source: it cannot be switched off.
  if (osc.HSIState != RCC_HSI_ON || osc.HSICalibrationValue > HSITRIM_MAX) return HAL_ERROR;
  writeField(RCC->CR, RCC_CR_HSITRIM_Msk, RCC_CR_HSITRIM_Pos, osc.HSICalibrationValue);
  setBits(RCC->CR, RCC_CR_HSION);
  const bool ready = SpinBudget::milliseconds(HSI_READY_TIMEOUT_MS).until([] {
    return (RCC->CR & RCC_CR_HSIRDY) != 0;
  });
  return ready ? HAL_OK : HAL_TIMEOUT;
}

HAL_StatusTypeDef configureLsi(const RCC_OscInitTypeDef& osc) {
  if (osc.LSIState != RCC_LSI_ON) {
    clearBits(RCC->CSR, RCC_CSR_LSION);
    return HAL_OK;
  }
  setBits(RCC->CSR, RCC_CSR_LSION);
  const bool ready = SpinBudget::milliseconds(LSI_READY_TIMEOUT_MS).until([] {
    return (RCC->CSR & RCC_CSR_LSIRDY) != 0;
  });
  return ready ? HAL_OK : HAL_TIMEOUT;
}

HAL_StatusTypeDef stopPll() {
  clearBits(RCC->CR, RCC_CR_PLLON);
  const bool stopped = SpinBudget::milliseconds(PLL_READY_TIMEOUT_MS).until([] {
    return (RCC->CR & RCC_CR_PLLRDY) == 0;
  });
  return stopped ? HAL_OK : HAL_TIMEOUT;
}

HAL_StatusTypeDef configurePll(const RCC_PLLInitTypeDef& pll) {
  if (pll.PLLState == RCC_PLL_NONE) return HAL_OK;
  // The PLL cannot be changed while it clocks the core.
  if (sysclkSource() == RCC_CFGR_SW_PLL) return HAL_ERROR;
  if (pll.PLLState != RCC_PLL_ON) return stopPll();
  if (pll.PLLSource != RCC_PLLSOURCE_HSI_DIV2 || pll.PLLMUL < PLL_MUL_MIN ||
      pll.PLLMUL > PLL_MUL_MAX) {
    return HAL_ERROR;
  }
  if ((RCC->CR & RCC_CR_PLLON) != 0) {
    const HAL_StatusTypeDef stopped = stopPll();
    if (stopped != HAL_OK) return stopped;
  }
  clearBits(RCC->CFGR, RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE);
  writeField(RCC->CFGR, RCC_CFGR_PLLMUL_Msk, RCC_CFGR_PLLMUL_Pos, pll.PLLMUL - PLL_MUL_MIN);
  setBits(RCC->CR, RCC_CR_PLLON);
  const bool locked = SpinBudget::milliseconds(PLL_READY_TIMEOUT_MS).until([] {
    return (RCC->CR & RCC_CR_PLLRDY) != 0;
  });
  return locked ? HAL_OK : HAL_TIMEOUT;
}

uint32_t flashLatency() {
  return readField(FLASH->ACR, FLASH_ACR_LATENCY_Msk, FLASH_ACR_LATENCY_Pos);
}

bool setFlashLatency(uint32_t latency) {
  writeField(FLASH->ACR, FLASH_ACR_LATENCY_Msk, FLASH_ACR_LATENCY_Pos, latency);
  return flashLatency() == latency;
}

HAL_StatusTypeDef switchSystemClock(uint32_t source) {
  uint32_t readyFlag = 0;
  if (source == RCC_SYSCLKSOURCE_HSI) {
    readyFlag = RCC_CR_HSIRDY;
  } else if (source == RCC_SYSCLKSOURCE_PLLCLK) {
    readyFlag = RCC_CR_PLLRDY;
  } else {
    return HAL_ERROR;  // no crystal on the station
  }
  if ((RCC->CR & readyFlag) == 0) return HAL_ERROR;
  const uint32_t code = source == RCC_SYSCLKSOURCE_PLLCLK ? RCC_CFGR_SW_PLL : RCC_CFGR_SW_HSI;
  writeField(RCC->CFGR, RCC_CFGR_SW_Msk, RCC_CFGR_SW_Pos, code);
  const bool switched = SpinBudget::milliseconds(CLOCK_SWITCH_TIMEOUT_MS).until([code] {
    return sysclkSource() == code;
  });
  return switched ? HAL_OK : HAL_TIMEOUT;
}

}  // namespace

namespace stm32f103 {

uint32_t sysclkHz() {
  const uint32_t cfgr = RCC->CFGR;
  switch (readField(cfgr, RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_Pos)) {
    case RCC_CFGR_SW_HSI: return HSI_VALUE;
    case RCC_CFGR_SW_PLL: {
      if ((cfgr & RCC_CFGR_PLLSRC) != 0) return 0;  // HSE is never fitted or selected
      uint32_t code = readField(cfgr, RCC_CFGR_PLLMUL_Msk, RCC_CFGR_PLLMUL_Pos);
      if (code > PLLMUL_CODE_X16) code = PLLMUL_CODE_X16;
      return HSI_VALUE / 2 * (code + PLL_MUL_MIN);
    }
    default: return 0;
  }
}

uint32_t hclkHz() {
  return sysclkHz() >> ahbShift(readField(RCC->CFGR, RCC_CFGR_HPRE_Msk, RCC_CFGR_HPRE_Pos));
}

uint32_t pclk1Hz() {
  return hclkHz() >> apbShift(readField(RCC->CFGR, RCC_CFGR_PPRE1_Msk, RCC_CFGR_PPRE1_Pos));
}

uint32_t pclk2Hz() {
  return hclkHz() >> apbShift(readField(RCC->CFGR, RCC_CFGR_PPRE2_Msk, RCC_CFGR_PPRE2_Pos));
}

uint32_t adcClockHz() {
  const uint32_t code = readField(RCC->CFGR, RCC_CFGR_ADCPRE_Msk, RCC_CFGR_ADCPRE_Pos);
  return pclk2Hz() / (2 * (code + 1));
}

}  // namespace stm32f103

// Turns on the oscillators asked for and sets up the PLL. The station has no crystal: HSE and
// LSE can only be asked to stay off. Each ready flag is awaited with a bound (HAL_TIMEOUT).
HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* osc) {
  if (osc == nullptr) return HAL_ERROR;
  const uint32_t type = osc->OscillatorType;
  if (((type & RCC_OSCILLATORTYPE_HSE) != 0 && osc->HSEState != RCC_HSE_OFF) ||
      ((type & RCC_OSCILLATORTYPE_LSE) != 0 && osc->LSEState != RCC_LSE_OFF)) {
    return HAL_ERROR;
  }
  if ((type & RCC_OSCILLATORTYPE_HSI) != 0) {
    const HAL_StatusTypeDef status = configureHsi(*osc);
    if (status != HAL_OK) return status;
  }
  if ((type & RCC_OSCILLATORTYPE_LSI) != 0) {
    const HAL_StatusTypeDef status = configureLsi(*osc);
    if (status != HAL_OK) return status;
  }
  return configurePll(osc->PLL);
}

// Switches the system clock and sets the bus dividers. Flash wait states go up before the clock
// does and down after it; the APB dividers go to /16 during the switch so that no bus runs
// above its limit between the steps. The tick is re-timed for the new HCLK at the end.
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* clk, uint32_t FLatency) {
  if (clk == nullptr || FLatency > FLASH_LATENCY_2) return HAL_ERROR;
  const uint32_t type = clk->ClockType;
  const uint32_t hpre = ahbPrescalerCode(clk->AHBCLKDivider);
  const uint32_t ppre1 = apbPrescalerCode(clk->APB1CLKDivider);
  const uint32_t ppre2 = apbPrescalerCode(clk->APB2CLKDivider);
  if (((type & RCC_CLOCKTYPE_HCLK) != 0 && hpre == INVALID_CODE) ||
      ((type & RCC_CLOCKTYPE_PCLK1) != 0 && ppre1 == INVALID_CODE) ||
      ((type & RCC_CLOCKTYPE_PCLK2) != 0 && ppre2 == INVALID_CODE)) {
    return HAL_ERROR;
  }

  if (FLatency > flashLatency() && !setFlashLatency(FLatency)) return HAL_ERROR;
  if ((type & RCC_CLOCKTYPE_PCLK1) != 0) {
    writeField(RCC->CFGR, RCC_CFGR_PPRE1_Msk, RCC_CFGR_PPRE1_Pos, RCC_PPRE_DIV16);
  }
  if ((type & RCC_CLOCKTYPE_PCLK2) != 0) {
    writeField(RCC->CFGR, RCC_CFGR_PPRE2_Msk, RCC_CFGR_PPRE2_Pos, RCC_PPRE_DIV16);
  }
  if ((type & RCC_CLOCKTYPE_HCLK) != 0) {
    writeField(RCC->CFGR, RCC_CFGR_HPRE_Msk, RCC_CFGR_HPRE_Pos, hpre);
  }
  if ((type & RCC_CLOCKTYPE_SYSCLK) != 0) {
    const HAL_StatusTypeDef status = switchSystemClock(clk->SYSCLKSource);
    if (status != HAL_OK) return status;
  }
  if (FLatency < flashLatency() && !setFlashLatency(FLatency)) return HAL_ERROR;
  if ((type & RCC_CLOCKTYPE_PCLK1) != 0) {
    writeField(RCC->CFGR, RCC_CFGR_PPRE1_Msk, RCC_CFGR_PPRE1_Pos, ppre1);
  }
  if ((type & RCC_CLOCKTYPE_PCLK2) != 0) {
    writeField(RCC->CFGR, RCC_CFGR_PPRE2_Msk, RCC_CFGR_PPRE2_Pos, ppre2);
  }
  return initTick(TICK_INT_PRIORITY);
}

// Only the ADC clock is selectable on this station.
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef* PeriphClkInit) {
  if (PeriphClkInit == nullptr || PeriphClkInit->PeriphClockSelection != RCC_PERIPHCLK_ADC) {
    return HAL_ERROR;
  }
  const uint32_t code = adcPrescalerCode(PeriphClkInit->AdcClockSelection);
  if (code == INVALID_CODE) return HAL_ERROR;
  writeField(RCC->CFGR, RCC_CFGR_ADCPRE_Msk, RCC_CFGR_ADCPRE_Pos, code);
  return HAL_OK;
}

uint32_t HAL_RCC_GetHCLKFreq(void) { return hclkHz(); }

// Opens the clock gate of one peripheral. The read-back makes sure the gate is open before the
// caller's first access to the peripheral.
void HAL_RCC_PeriphClockEnable(RCC_Peripheral peripheral) {
  volatile uint32_t* enableRegister = nullptr;
  uint32_t bit = 0;
  switch (peripheral) {
    case RCC_PERIPH_AFIO:
      enableRegister = &RCC->APB2ENR;
      bit = RCC_APB2ENR_AFIOEN;
      break;
    case RCC_PERIPH_GPIOA:
      enableRegister = &RCC->APB2ENR;
      bit = RCC_APB2ENR_IOPAEN;
      break;
    case RCC_PERIPH_GPIOB:
      enableRegister = &RCC->APB2ENR;
      bit = RCC_APB2ENR_IOPBEN;
      break;
    case RCC_PERIPH_DMA1:
      enableRegister = &RCC->AHBENR;
      bit = RCC_AHBENR_DMA1EN;
      break;
    case RCC_PERIPH_ADC1:
      enableRegister = &RCC->APB2ENR;
      bit = RCC_APB2ENR_ADC1EN;
      break;
    case RCC_PERIPH_ADC2:
      enableRegister = &RCC->APB2ENR;
      bit = RCC_APB2ENR_ADC2EN;
      break;
    case RCC_PERIPH_SPI1:
      enableRegister = &RCC->APB2ENR;
      bit = RCC_APB2ENR_SPI1EN;
      break;
    case RCC_PERIPH_TIM3:
      enableRegister = &RCC->APB1ENR;
      bit = RCC_APB1ENR_TIM3EN;
      break;
    case RCC_PERIPH_TIM4:
      enableRegister = &RCC->APB1ENR;
      bit = RCC_APB1ENR_TIM4EN;
      break;
    case RCC_PERIPH_USART3:
      enableRegister = &RCC->APB1ENR;
      bit = RCC_APB1ENR_USART3EN;
      break;
  }
  if (enableRegister == nullptr) return;
  setBits(*enableRegister, bit);
  (void)*enableRegister;
}
