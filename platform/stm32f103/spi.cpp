// SPI master: set-up and blocking transmit, one-line bidirectional or two-line (RM0008
// section 25).
#include "bounded_wait.h"
#include "handle_state.h"
#include "memory_map.h"
#include "register_access.h"
#include "spi_regs.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

constexpr uint32_t INVALID_CODE = 0xFFFFFFFFu;
constexpr uint32_t BR_CODE_MAX = SPI_CR1_BR_Msk >> SPI_CR1_BR_Pos;

// BR code for a PCLK division factor: 2^(code + 1) for codes 0..7.
uint32_t baudRateCode(uint32_t prescaler) {
  for (uint32_t code = 0; code <= BR_CODE_MAX; ++code) {
    if (prescaler == 2u << code) return code;
  }
  return INVALID_CODE;
}

}  // namespace

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi) {
  if (hspi == nullptr || hspi->Instance == nullptr) return HAL_ERROR;
  const SPI_InitTypeDef& init = hspi->Init;
  const uint32_t br = baudRateCode(init.BaudRatePrescaler);
  if (br == INVALID_CODE || init.TIMode != SPI_TIMODE_DISABLE) return HAL_ERROR;
  if (hspi->State == HANDLE_STATE_RESET) HAL_SPI_MspInit(hspi);
  SPI_TypeDef* spi = hspi->Instance;

  uint32_t cr1 = br << SPI_CR1_BR_Pos;
  if (init.Mode == SPI_MODE_MASTER) cr1 |= SPI_CR1_MSTR;
  if (init.Direction == SPI_DIRECTION_1LINE) cr1 |= SPI_CR1_BIDIMODE;
  if (init.DataSize == SPI_DATASIZE_16BIT) cr1 |= SPI_CR1_DFF;
  if (init.CLKPolarity == SPI_POLARITY_HIGH) cr1 |= SPI_CR1_CPOL;
  if (init.CLKPhase == SPI_PHASE_2EDGE) cr1 |= SPI_CR1_CPHA;
  if (init.FirstBit == SPI_FIRSTBIT_LSB) cr1 |= SPI_CR1_LSBFIRST;
  if (init.CRCCalculation != SPI_CRCCALCULATION_DISABLE) cr1 |= SPI_CR1_CRCEN;
  // Software slave select: the internal NSS is held high, or a master would fault at once.
  if (init.NSS == SPI_NSS_SOFT) cr1 |= SPI_CR1_SSM | SPI_CR1_SSI;
  spi->CR1 = cr1;  // SPE stays off until the first transfer
  spi->CR2 = init.NSS == SPI_NSS_HARD_OUTPUT ? SPI_CR2_SSOE : 0u;
  spi->CRCPR = init.CRCPolynomial;
  clearBits(spi->I2SCFGR, SPI_I2SCFGR_I2SMOD);
  hspi->State = HANDLE_STATE_READY;
  return HAL_OK;
}

// Sends Size frames (bytes, or half-words with 16-bit frames) and returns once the last one has
// left the shift register, so the caller may raise chip select at once. The whole transfer is
// bounded by Timeout ms: HAL_TIMEOUT if the bus stalls.
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, uint8_t* pData, uint16_t Size,
                                   uint32_t Timeout) {
  if (hspi == nullptr || hspi->Instance == nullptr || pData == nullptr || Size == 0) {
    return HAL_ERROR;
  }
  SPI_TypeDef* spi = hspi->Instance;
  // One-line mode sends only with the output enabled; the direction changes with SPE off.
  if ((spi->CR1 & SPI_CR1_BIDIMODE) != 0 && (spi->CR1 & SPI_CR1_BIDIOE) == 0) {
    clearBits(spi->CR1, SPI_CR1_SPE);
    setBits(spi->CR1, SPI_CR1_BIDIOE);
  }
  setBits(spi->CR1, SPI_CR1_SPE);

  const bool wide = (spi->CR1 & SPI_CR1_DFF) != 0;
  SpinBudget budget = SpinBudget::milliseconds(Timeout);
  auto transmitEmpty = [spi] { return (spi->SR & SPI_SR_TXE) != 0; };
  for (uint16_t i = 0; i < Size; ++i) {
    if (!budget.until(transmitEmpty)) return HAL_TIMEOUT;
    if (wide) {
      spi->DR =
          static_cast<uint32_t>(pData[2 * i]) | (static_cast<uint32_t>(pData[2 * i + 1]) << 8);
    } else {
      spi->DR = pData[i];
    }
  }
  if (!budget.until(transmitEmpty)) return HAL_TIMEOUT;
  if (!budget.until([spi] { return (spi->SR & SPI_SR_BSY) == 0; })) return HAL_TIMEOUT;

  // In two-line mode the receiver ran too; reading DR then SR drops the overrun it caused.
  if ((spi->CR1 & SPI_CR1_BIDIMODE) == 0) {
    (void)spi->DR;
    (void)spi->SR;
  }
  return HAL_OK;
}
