// Flash interface registers and bits (RM0008 section 3.3 and the flash programming manual PM0075).
#pragma once

#include <cstddef>
#include <cstdint>

namespace stm32f103 {

struct FLASH_TypeDef {
  volatile uint32_t ACR;      // 0x00 access control
  volatile uint32_t KEYR;     // 0x04 key (unlocks FLASH_CR)
  volatile uint32_t OPTKEYR;  // 0x08 option byte key
  volatile uint32_t SR;       // 0x0C status
  volatile uint32_t CR;       // 0x10 control
  volatile uint32_t AR;       // 0x14 address (page to erase)
  volatile uint32_t RESERVED;
  volatile uint32_t OBR;   // 0x1C option byte
  volatile uint32_t WRPR;  // 0x20 write protection
};
static_assert(offsetof(FLASH_TypeDef, SR) == 0x0C);
static_assert(offsetof(FLASH_TypeDef, AR) == 0x14);
static_assert(offsetof(FLASH_TypeDef, WRPR) == 0x20);

// FLASH_ACR
constexpr uint32_t FLASH_ACR_LATENCY_Pos = 0;  // [2:0] wait states
constexpr uint32_t FLASH_ACR_LATENCY_Msk = 0x7u << FLASH_ACR_LATENCY_Pos;
constexpr uint32_t FLASH_ACR_PRFTBE = 1u << 4;  // [4] prefetch buffer enable

// FLASH_KEYR: the two keys, written in this order, unlock FLASH_CR until the next LOCK
constexpr uint32_t FLASH_KEY1 = 0x45670123u;
constexpr uint32_t FLASH_KEY2 = 0xCDEF89ABu;

// FLASH_SR (error and end flags are cleared by writing 1)
constexpr uint32_t FLASH_SR_BSY = 1u << 0;       // [0] operation in progress
constexpr uint32_t FLASH_SR_PGERR = 1u << 2;     // [2] programming a cell that was not erased
constexpr uint32_t FLASH_SR_WRPRTERR = 1u << 4;  // [4] write-protected page
constexpr uint32_t FLASH_SR_EOP = 1u << 5;       // [5] end of operation

// FLASH_CR
constexpr uint32_t FLASH_CR_PG = 1u << 0;    // [0] half-word programming
constexpr uint32_t FLASH_CR_PER = 1u << 1;   // [1] page erase
constexpr uint32_t FLASH_CR_STRT = 1u << 6;  // [6] start the erase
constexpr uint32_t FLASH_CR_LOCK = 1u << 7;  // [7] lock FLASH_CR (set only by software)

}  // namespace stm32f103
