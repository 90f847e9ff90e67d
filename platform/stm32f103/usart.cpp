// USART set-up: frame format and baud rate; the station configures its serial port and never
// sends on it (RM0008 section 27).
#include "clocks.h"
#include "handle_state.h"
#include "memory_map.h"
#include "register_access.h"
#include "stm32f1xx_hal.h"
#include "usart_regs.h"

using namespace stm32f103;

namespace {

// UART_InitTypeDef::Mode: bit 0 = transmitter, bit 1 = receiver (UART_MODE_TX_RX = both).
constexpr uint32_t UART_MODE_TX_BIT = 1u << 0;
constexpr uint32_t UART_MODE_RX_BIT = 1u << 1;

}  // namespace

// 8 data bits, no parity, 1 stop bit, no flow control, 16x oversampling are the only formats
// supported. BRR holds PCLK1 / baud in 1/16 steps, rounded to nearest (USART3 sits on APB1).
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart) {
  if (huart == nullptr || huart->Instance == nullptr) return HAL_ERROR;
  const UART_InitTypeDef& init = huart->Init;
  if (init.BaudRate == 0 || init.WordLength != UART_WORDLENGTH_8B ||
      init.StopBits != UART_STOPBITS_1 || init.Parity != UART_PARITY_NONE ||
      init.HwFlowCtl != UART_HWCONTROL_NONE || init.OverSampling != UART_OVERSAMPLING_16) {
    return HAL_ERROR;
  }
  HAL_UART_MspInit(huart);  // the UART handle keeps no state: the hook runs on every init
  USART_TypeDef* usart = huart->Instance;

  clearBits(usart->CR1, USART_CR1_UE);
  clearBits(usart->CR2, USART_CR2_STOP_Msk);
  clearBits(usart->CR3, USART_CR3_RTSE | USART_CR3_CTSE);
  uint32_t cr1 = usart->CR1 & ~(USART_CR1_M | USART_CR1_PCE | USART_CR1_TE | USART_CR1_RE);
  if ((init.Mode & UART_MODE_TX_BIT) != 0) cr1 |= USART_CR1_TE;
  if ((init.Mode & UART_MODE_RX_BIT) != 0) cr1 |= USART_CR1_RE;
  usart->CR1 = cr1;
  usart->BRR = (pclk1Hz() + init.BaudRate / 2) / init.BaudRate;
  setBits(usart->CR1, USART_CR1_UE);
  return HAL_OK;
}
