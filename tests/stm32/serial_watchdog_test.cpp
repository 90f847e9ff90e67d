// The two peripherals the station configures and never uses: the watchdog, which must not be
// started, and the serial port at 115200 baud 8N1.
#include <gtest/gtest.h>

#include "stm32f103/iwdg_regs.h"
#include "stm32f103/memory_map.h"
#include "stm32f103/rcc_regs.h"
#include "stm32f103/usart_regs.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

TEST(Watchdog, PrescalerAndReloadAreWrittenAndTheStartKeyNever) {
  IWDG_HandleTypeDef hiwdg{IWDG, {IWDG_PRESCALER_32, 4095}};
  ASSERT_EQ(HAL_IWDG_Init(&hiwdg), HAL_OK);
  EXPECT_EQ(IWDG->KR, 0x5555u) << "write access was the last key: never 0xCCCC";
  EXPECT_EQ(IWDG->PR, 3u);
  EXPECT_EQ(IWDG->RLR, 4095u);
}

TEST(Watchdog, UpdateThatNeverCompletesIsReported) {
  IWDG->SR = 1u;  // PVU stuck
  IWDG_HandleTypeDef hiwdg{IWDG, {IWDG_PRESCALER_32, 4095}};
  EXPECT_EQ(HAL_IWDG_Init(&hiwdg), HAL_TIMEOUT);
}

TEST(SerialPort, Runs115200Baud8N1FromThe24MHzApb1Clock) {
  // 48 MHz from the PLL (x12), APB1 divided by 2.
  RCC->CFGR = (2u << 2) | (10u << 18) | (4u << 8);
  UART_HandleTypeDef huart{USART3,
                           {115200, UART_WORDLENGTH_8B, UART_STOPBITS_1, UART_PARITY_NONE,
                            UART_MODE_TX_RX, UART_HWCONTROL_NONE, UART_OVERSAMPLING_16}};
  ASSERT_EQ(HAL_UART_Init(&huart), HAL_OK);
  EXPECT_EQ(USART3->BRR, 208u) << "24 MHz / 115200 = 208.3: mantissa 13, fraction 0";
  EXPECT_EQ(USART3->CR1, (1u << 13) | (1u << 3) | (1u << 2)) << "UE, TE, RE; M = PCE = 0";
  EXPECT_EQ(USART3->CR2 & (3u << 12), 0u) << "1 stop bit";
}

}  // namespace
