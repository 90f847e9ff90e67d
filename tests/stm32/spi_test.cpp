// The display's SPI: master, one-line transmit, prescaler 8; blocking transmit with its timeout.
#include <gtest/gtest.h>

#include "firmware_hooks.h"
#include "stm32f103/memory_map.h"
#include "stm32f103/spi_regs.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

// Bits read from RM0008 for this test rather than taken from the backend's headers, so that a
// wrong constant in the backend fails here.
constexpr uint32_t SR_TXE = 1u << 1, SR_BSY = 1u << 7;

SPI_HandleTypeDef displaySpi() {
  SPI_HandleTypeDef hspi{};
  hspi.Instance = SPI1;
  hspi.Init = {SPI_MODE_MASTER,
               SPI_DIRECTION_1LINE,
               SPI_DATASIZE_8BIT,
               SPI_POLARITY_LOW,
               SPI_PHASE_1EDGE,
               SPI_NSS_SOFT,
               SPI_BAUDRATEPRESCALER_8,
               SPI_FIRSTBIT_MSB,
               SPI_TIMODE_DISABLE,
               SPI_CRCCALCULATION_DISABLE,
               10};
  return hspi;
}

TEST(DisplaySpi, MasterOneLineBidirectionalSoftwareSlaveSelectAtPclkBy8) {
  SPI_HandleTypeDef hspi = displaySpi();
  ASSERT_EQ(HAL_SPI_Init(&hspi), HAL_OK);
  // BIDIMODE, SSM, SSI, BR = 010, MSTR; CPOL = CPHA = 0; SPE off until the first transfer.
  EXPECT_EQ(SPI1->CR1, (1u << 15) | (1u << 9) | (1u << 8) | (2u << 3) | (1u << 2));
  EXPECT_EQ(SPI1->CR2, 0u);
  EXPECT_EQ(SPI1->CRCPR, 10u);
  EXPECT_EQ(firmware_hooks::calls(), std::vector<std::string>{"HAL_SPI_MspInit SPI1"});
}

TEST(DisplaySpi, TransmitSendsEveryByteWithTheOutputEnabled) {
  SPI_HandleTypeDef hspi = displaySpi();
  ASSERT_EQ(HAL_SPI_Init(&hspi), HAL_OK);
  SPI1->SR = SR_TXE;
  uint8_t bytes[] = {0xAE, 0x20, 0x33};
  EXPECT_EQ(HAL_SPI_Transmit(&hspi, bytes, sizeof bytes, 1000), HAL_OK);
  EXPECT_EQ(SPI1->DR, 0x33u);
  EXPECT_EQ(SPI1->CR1 & ((1u << 14) | (1u << 6)), (1u << 14) | (1u << 6)) << "BIDIOE, SPE";
}

struct StalledBus {
  const char* name;
  uint32_t sr;
};

void PrintTo(const StalledBus& row, std::ostream* out) { *out << row.name; }

class DisplaySpiTimeout : public testing::TestWithParam<StalledBus> {};

TEST_P(DisplaySpiTimeout, StalledBusEndsTheTransferWithTimeout) {
  SPI_HandleTypeDef hspi = displaySpi();
  ASSERT_EQ(HAL_SPI_Init(&hspi), HAL_OK);
  SPI1->SR = GetParam().sr;
  uint8_t bytes[] = {1, 2};
  EXPECT_EQ(HAL_SPI_Transmit(&hspi, bytes, sizeof bytes, 5), HAL_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(Flags, DisplaySpiTimeout,
                         testing::Values(StalledBus{"buffer_never_empty", 0},
                                         StalledBus{"never_idle", SR_TXE | SR_BSY}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
