// The flash interface in front of the settings page and its backup page: unlock and lock, page
// erase and half-word programming with the chip's timing and error flags, and reads of the pages
// as memory.
//
// Contract: erase takes 20 ms per page and a half-word 50 us; the clock moves meanwhile, and with
// setStallsCpu(true) interrupts wait until the operation ends (as when the CPU fetches from the
// flash being written). Only the settings and backup pages may be erased or programmed; a locked
// interface, a half-word not erased and a bad address fail with HAL_ERROR and a board error, as
// the chip's error flags would report them. A power cut during an operation stops the firmware
// for good (McuCore::cutPower) with the pages as the cut left them (a cut inside an operation
// leaves part of its bits, see world/nor_cells.h). Reads outside the pages are a fault.
#pragma once

#include <cstdint>

#include "mcu/mcu_core.h"
#include "world/flash_page.h"

namespace tipctl::sim {

using world::FlashPage;

class FlashInterface {
 public:
  explicit FlashInterface(McuCore& core) : core_(core) {}

  FlashPage& page() { return page_; }
  const FlashPage& page() const { return page_; }
  void setStallsCpu(bool stalls) { stallsCpu_ = stalls; }

  HAL_StatusTypeDef unlock();
  HAL_StatusTypeDef lock();
  HAL_StatusTypeDef erase(const FLASH_EraseInitTypeDef& erase, uint32_t* pageError);
  HAL_StatusTypeDef program(uint32_t type, uint32_t address, uint64_t data);
  const volatile uint8_t* memory(uint32_t address);

 private:
  void wait(uint64_t ns);
  HAL_StatusTypeDef result(FlashPage::Result result, const char* operation);

  McuCore& core_;
  FlashPage page_;
  bool stallsCpu_ = false;
};

}  // namespace tipctl::sim
