// SPI registers and bits (RM0008 section 25.5).
#pragma once

#include <cstddef>
#include <cstdint>

struct SPI_TypeDef {
  volatile uint32_t CR1;      // 0x00 control 1
  volatile uint32_t CR2;      // 0x04 control 2
  volatile uint32_t SR;       // 0x08 status
  volatile uint32_t DR;       // 0x0C data
  volatile uint32_t CRCPR;    // 0x10 CRC polynomial
  volatile uint32_t RXCRCR;   // 0x14
  volatile uint32_t TXCRCR;   // 0x18
  volatile uint32_t I2SCFGR;  // 0x1C I2S configuration (SPI1 has none; reads 0)
  volatile uint32_t I2SPR;    // 0x20
};
static_assert(offsetof(SPI_TypeDef, DR) == 0x0C);
static_assert(offsetof(SPI_TypeDef, CRCPR) == 0x10);

namespace stm32f103 {

// SPI_CR1
constexpr uint32_t SPI_CR1_CPHA = 1u << 0;  // [0] sample on the second edge
constexpr uint32_t SPI_CR1_CPOL = 1u << 1;  // [1] clock idles high
constexpr uint32_t SPI_CR1_MSTR = 1u << 2;  // [2] master
constexpr uint32_t SPI_CR1_BR_Pos = 3;      // [5:3] baud rate: PCLK / 2^(code+1)
constexpr uint32_t SPI_CR1_BR_Msk = 0x7u << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_CR1_SPE = 1u << 6;        // [6] SPI enable
constexpr uint32_t SPI_CR1_LSBFIRST = 1u << 7;   // [7]
constexpr uint32_t SPI_CR1_SSI = 1u << 8;        // [8] internal slave select level
constexpr uint32_t SPI_CR1_SSM = 1u << 9;        // [9] software slave management
constexpr uint32_t SPI_CR1_DFF = 1u << 11;       // [11] 16-bit frames
constexpr uint32_t SPI_CR1_CRCEN = 1u << 13;     // [13] hardware CRC
constexpr uint32_t SPI_CR1_BIDIOE = 1u << 14;    // [14] one-line mode: output enabled
constexpr uint32_t SPI_CR1_BIDIMODE = 1u << 15;  // [15] one-line bidirectional data
// SPI_CR2
constexpr uint32_t SPI_CR2_SSOE = 1u << 2;  // [2] drive NSS as output
// SPI_SR
constexpr uint32_t SPI_SR_TXE = 1u << 1;  // [1] transmit buffer empty
constexpr uint32_t SPI_SR_BSY = 1u << 7;  // [7] busy
// SPI_I2SCFGR
constexpr uint32_t SPI_I2SCFGR_I2SMOD = 1u << 11;  // [11] I2S mode (0 = SPI)

}  // namespace stm32f103
