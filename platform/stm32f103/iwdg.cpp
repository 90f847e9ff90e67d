// Independent watchdog: prescaler and reload are written, the watchdog is never started
// (RM0008 section 19).
#include "bounded_wait.h"
#include "iwdg_regs.h"
#include "memory_map.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

// PR and RLR reach the watchdog's LSI domain within 5 LSI cycles (170 us at the slowest LSI).
constexpr uint32_t IWDG_UPDATE_TIMEOUT_MS = 2;

}  // namespace

// Writes prescaler and reload and waits until the LSI domain has taken them. The start key is
// never written, so the watchdog stays inactive.
HAL_StatusTypeDef HAL_IWDG_Init(IWDG_HandleTypeDef* hiwdg) {
  if (hiwdg == nullptr || hiwdg->Instance == nullptr || hiwdg->Init.Prescaler > IWDG_PR_MAX ||
      hiwdg->Init.Reload > IWDG_RLR_MAX) {
    return HAL_ERROR;
  }
  IWDG_TypeDef* iwdg = hiwdg->Instance;
  iwdg->KR = IWDG_KEY_WRITE_ACCESS;
  iwdg->PR = hiwdg->Init.Prescaler;
  iwdg->RLR = hiwdg->Init.Reload;
  const bool updated = SpinBudget::milliseconds(IWDG_UPDATE_TIMEOUT_MS).until([iwdg] {
    return (iwdg->SR & (IWDG_SR_PVU | IWDG_SR_RVU)) == 0;
  });
  return updated ? HAL_OK : HAL_TIMEOUT;
}
