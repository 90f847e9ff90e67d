// Flash programming: unlock, page erase, half-word programming and lock (RM0008 section 3.3,
// PM0075). The CPU stalls on flash reads while an operation runs, so the busy waits below also
// run from flash; their bounds count loop passes, which a stall only makes longer.
#include "bounded_wait.h"
#include "flash_regs.h"
#include "memory_map.h"
#include "register_access.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

// Datasheet maxima: page erase 40 ms, half-word programming 70 us; bounds with margin.
constexpr uint32_t FLASH_ERASE_TIMEOUT_MS = 100;
constexpr uint32_t FLASH_PROGRAM_TIMEOUT_MS = 2;
constexpr uint32_t NO_PAGE_ERROR = 0xFFFFFFFFu;
constexpr uint32_t FLASH_ERRORS = FLASH_SR_PGERR | FLASH_SR_WRPRTERR;
constexpr uint32_t HALFWORD_BITS = 16;

bool waitNotBusy(uint32_t timeoutMs) {
  return SpinBudget::milliseconds(timeoutMs).until([] { return (FLASH->SR & FLASH_SR_BSY) == 0; });
}

// Result of the operation that just ended: its error flags, else success. The end and error
// flags that are set get cleared (by writing 1 to them) for the next operation.
HAL_StatusTypeDef finishOperation(uint32_t timeoutMs) {
  if (!waitNotBusy(timeoutMs)) return HAL_TIMEOUT;
  const uint32_t flags = FLASH->SR & (FLASH_SR_EOP | FLASH_ERRORS);
  if (flags != 0) FLASH->SR = flags;
  return (flags & FLASH_ERRORS) != 0 ? HAL_ERROR : HAL_OK;
}

HAL_StatusTypeDef erasePage(uint32_t address) {
  if (!waitNotBusy(FLASH_ERASE_TIMEOUT_MS)) return HAL_TIMEOUT;
  setBits(FLASH->CR, FLASH_CR_PER);
  FLASH->AR = address;
  setBits(FLASH->CR, FLASH_CR_STRT);
  const HAL_StatusTypeDef status = finishOperation(FLASH_ERASE_TIMEOUT_MS);
  clearBits(FLASH->CR, FLASH_CR_PER);
  return status;
}

HAL_StatusTypeDef programHalfWord(uint32_t address, uint16_t value) {
  if (!waitNotBusy(FLASH_PROGRAM_TIMEOUT_MS)) return HAL_TIMEOUT;
  setBits(FLASH->CR, FLASH_CR_PG);
  *flashHalfWord(address) = value;
  const HAL_StatusTypeDef status = finishOperation(FLASH_PROGRAM_TIMEOUT_MS);
  clearBits(FLASH->CR, FLASH_CR_PG);
  return status;
}

uint32_t halfWordsOf(uint32_t typeProgram) {
  switch (typeProgram) {
    case FLASH_TYPEPROGRAM_HALFWORD: return 1;
    case FLASH_TYPEPROGRAM_WORD: return 2;
    case FLASH_TYPEPROGRAM_DOUBLEWORD: return 4;
    default: return 0;
  }
}

}  // namespace

// The two keys in order; any other write locks the controller until the next reset, which the
// check of LOCK afterwards reports as HAL_ERROR.
HAL_StatusTypeDef HAL_FLASH_Unlock(void) {
  if ((FLASH->CR & FLASH_CR_LOCK) == 0) return HAL_OK;
  FLASH->KEYR = FLASH_KEY1;
  FLASH->KEYR = FLASH_KEY2;
  return (FLASH->CR & FLASH_CR_LOCK) == 0 ? HAL_OK : HAL_ERROR;
}

HAL_StatusTypeDef HAL_FLASH_Lock(void) {
  setBits(FLASH->CR, FLASH_CR_LOCK);
  return HAL_OK;
}

// Page erase only (no mass erase: that would take the running image with it).
HAL_StatusTypeDef HAL_FLASHEx_Erase(FLASH_EraseInitTypeDef* pEraseInit, uint32_t* PageError) {
  if (pEraseInit == nullptr || PageError == nullptr ||
      pEraseInit->TypeErase != FLASH_TYPEERASE_PAGES) {
    return HAL_ERROR;
  }
  *PageError = NO_PAGE_ERROR;
  for (uint32_t page = 0; page < pEraseInit->NbPages; ++page) {
    const uint32_t address = pEraseInit->PageAddress + page * FLASH_PAGE_SIZE;
    const HAL_StatusTypeDef status = erasePage(address);
    if (status != HAL_OK) {
      *PageError = address;
      return status;
    }
  }
  return HAL_OK;
}

// Writes 16, 32 or 64 bits as successive half-words from Address upward, lowest half first.
HAL_StatusTypeDef HAL_FLASH_Program(uint32_t TypeProgram, uint32_t Address, uint64_t Data) {
  const uint32_t count = halfWordsOf(TypeProgram);
  if (count == 0) return HAL_ERROR;
  for (uint32_t i = 0; i < count; ++i) {
    const auto value = static_cast<uint16_t>(Data >> (i * HALFWORD_BITS));
    const HAL_StatusTypeDef status = programHalfWord(Address + 2 * i, value);
    if (status != HAL_OK) return status;
  }
  return HAL_OK;
}
