// Independent watchdog (IWDG) registers and keys (RM0008 section 19.4).
#pragma once

#include <cstddef>
#include <cstdint>

struct IWDG_TypeDef {
  volatile uint32_t KR;   // 0x00 key
  volatile uint32_t PR;   // 0x04 prescaler: LSI / 2^(code+2)
  volatile uint32_t RLR;  // 0x08 reload value
  volatile uint32_t SR;   // 0x0C status: updates in progress
};
static_assert(offsetof(IWDG_TypeDef, SR) == 0x0C);

namespace stm32f103 {

constexpr uint32_t IWDG_KEY_WRITE_ACCESS = 0x5555u;  // unlocks PR and RLR
constexpr uint32_t IWDG_KEY_RELOAD = 0xAAAAu;        // refresh (never used: not started)
constexpr uint32_t IWDG_KEY_START = 0xCCCCu;         // start (never used by this firmware)
constexpr uint32_t IWDG_PR_MAX = 0x6u;               // [2:0] /4 .. /256
constexpr uint32_t IWDG_RLR_MAX = 0xFFFu;            // [11:0]
constexpr uint32_t IWDG_SR_PVU = 1u << 0;            // [0] prescaler update in progress
constexpr uint32_t IWDG_SR_RVU = 1u << 1;            // [1] reload update in progress

}  // namespace stm32f103
