// Erase and program timing and error flags of the settings page and its backup page.
#include "mcu/mcu_flash_interface.h"

namespace tipctl::sim {

namespace {
// The value HAL puts in the page-error output when no page failed.
constexpr uint32_t kErasedPageError = 0xFFFFFFFFu;
}  // namespace

HAL_StatusTypeDef FlashInterface::unlock() {
  page_.unlock();
  return HAL_OK;
}

HAL_StatusTypeDef FlashInterface::lock() {
  page_.lock();
  return HAL_OK;
}

// Lets the time of one flash operation pass. With the stall on, interrupts that come due in that
// time are held back, so the stall may end only after the clock has moved.
void FlashInterface::wait(uint64_t ns) {
  if (!stallsCpu_) {
    core_.advanceBy(ns);
    return;
  }
  core_.setCpuStalled(true);
  core_.advanceBy(ns);
  core_.setCpuStalled(false);
}

HAL_StatusTypeDef FlashInterface::result(FlashPage::Result result, const char* operation) {
  switch (result) {
    case FlashPage::Result::Ok: return HAL_OK;
    case FlashPage::Result::Locked:
      core_.error(operation, "flash written while locked (write-protection error)");
      return HAL_ERROR;
    case FlashPage::Result::ProgramError:
      core_.error(operation, "half-word programmed that was not erased (programming error)");
      return HAL_ERROR;
    case FlashPage::Result::BadAddress:
      core_.error(operation,
                  "address outside the settings and backup pages or not half-word aligned");
      return HAL_ERROR;
    case FlashPage::Result::PowerCut: break;
  }
  // A power cut has no status to hand back: the firmware does not run on to see one.
  core_.cutPower();
}

// Pages go in address order and the first failure ends the run, with the failing address in
// pageError and the pages before it already erased. With NbPages 0 the result is HAL_OK and
// nothing is touched.
HAL_StatusTypeDef FlashInterface::erase(const FLASH_EraseInitTypeDef& erase, uint32_t* pageError) {
  if (pageError) *pageError = kErasedPageError;
  if (erase.TypeErase != FLASH_TYPEERASE_PAGES) {
    core_.error("HAL_FLASHEx_Erase", "only page erase of the settings and backup pages is allowed");
    return HAL_ERROR;
  }
  for (uint32_t p = 0; p < erase.NbPages; ++p) {
    const uint32_t address = erase.PageAddress + p * FlashPage::kSize;
    // Tested before wait(), so a refused address costs no erase time.
    if (address != FlashPage::kBaseAddress && address != FlashPage::kBackupAddress) {
      core_.error("HAL_FLASHEx_Erase", "erase of a page outside the settings and backup pages");
      if (pageError) *pageError = address;
      return HAL_ERROR;
    }
    wait(FlashPage::kEraseNs);
    const HAL_StatusTypeDef status = result(page_.erase(address), "HAL_FLASHEx_Erase");
    if (status != HAL_OK) {
      if (pageError) *pageError = address;
      return status;
    }
  }
  return HAL_OK;
}

HAL_StatusTypeDef FlashInterface::program(uint32_t type, uint32_t address, uint64_t data) {
  uint32_t halfWords = 0;
  switch (type) {
    case FLASH_TYPEPROGRAM_HALFWORD: halfWords = 1; break;
    case FLASH_TYPEPROGRAM_WORD: halfWords = 2; break;
    case FLASH_TYPEPROGRAM_DOUBLEWORD: halfWords = 4; break;
    default: core_.error("HAL_FLASH_Program", "unknown program type"); return HAL_ERROR;
  }
  // Least significant half-word first: the word 0xAABBCCDD puts 0xCCDD at address and 0xAABB at
  // address + 2, with one programming time each. A failure stops the loop and leaves the
  // half-words already written in place.
  for (uint32_t i = 0; i < halfWords; ++i) {
    wait(FlashPage::kProgramNs);
    const auto value = static_cast<uint16_t>(data >> (16 * i));
    const HAL_StatusTypeDef status =
        result(page_.programHalfWord(address + 2 * i, value), "HAL_FLASH_Program");
    if (status != HAL_OK) return status;
  }
  return HAL_OK;
}

// The address is checked once, when the pointer is taken; taking it moves no simulated time.
const volatile uint8_t* FlashInterface::memory(uint32_t address) {
  if (!page_.contains(address))
    core_.fault("platform_flashMemory", "read outside the settings and backup pages");
  return page_.memory(address);
}

}  // namespace tipctl::sim
