// Alternate-function I/O: the debug port configuration.
#include "gpio_regs.h"
#include "memory_map.h"
#include "register_access.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

// Serial-wire debug stays, JTAG is released: PA15, PB3 and PB4 become ordinary pins. SWJ_CFG is
// write-only and reads back undefined, so it is masked out of the value read before the write.
void HAL_AFIO_RemapSWJ_NoJTAG(void) {
  writeField(AFIO->MAPR, AFIO_MAPR_SWJ_CFG_Msk, 0, AFIO_MAPR_SWJ_CFG_JTAGDISABLE);
}
