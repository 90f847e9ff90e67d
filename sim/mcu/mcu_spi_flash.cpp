// SPI1 (display bus, bytes timed at the configured bit rate) and the flash interface in front of
// the settings and backup pages.
#include "mcu/virtual_mcu.h"

namespace tipctl::sim {

namespace {
constexpr uint64_t kNsPerS = 1'000'000'000ull;
constexpr uint64_t kNsPerMs = 1'000'000ull;
constexpr uint64_t kBitsPerByte = 8;
constexpr Pin kDcPin = world::pins::kOledDc;
constexpr Pin kCsPin = world::pins::kOledCs;
constexpr uint32_t kErasedPageError = 0xFFFFFFFFu;
}  // namespace

HAL_StatusTypeDef VirtualMcu::spiInit(const SPI_InitTypeDef& init) {
  log("HAL_SPI_Init", "SPI1");
  if (shouldFail("HAL_SPI_Init")) return HAL_ERROR;
  if (!clockEnabled(RCC_PERIPH_SPI1)) {
    error("HAL_SPI_Init", "SPI1 configured with its clock off");
    return HAL_ERROR;
  }
  if (init.Mode != SPI_MODE_MASTER || init.DataSize != SPI_DATASIZE_8BIT) {
    error("HAL_SPI_Init", "the display needs SPI1 as an 8-bit master");
    return HAL_ERROR;
  }
  // Clearing the lowest set bit must leave nothing: 16 & 15 is 0, while 12 & 11 is 8 and is
  // refused.
  if (init.BaudRatePrescaler < 2 || init.BaudRatePrescaler > 256 ||
      (init.BaudRatePrescaler & (init.BaudRatePrescaler - 1)) != 0) {
    error("HAL_SPI_Init", "baud-rate prescaler must be a power of two from 2 to 256");
    return HAL_ERROR;
  }
  // The last step, so a failed call neither marks SPI1 as initialised nor replaces working
  // settings.
  spi_ = init;
  spiInitialised_ = true;
  return HAL_OK;
}

// Whole nanoseconds, rounded down: prescaler 8 at 64 MHz takes 64 cycles, which is 1000 ns.
uint64_t VirtualMcu::spiByteNs() const {
  return kBitsPerByte * spi_.BaudRatePrescaler * kNsPerS / pclk2Hz_;
}

HAL_StatusTypeDef VirtualMcu::spiTransmit(const uint8_t* data, uint16_t size, uint32_t timeoutMs) {
  if (!spiInitialised_) {
    error("HAL_SPI_Transmit", "SPI1 is not initialised");
    return HAL_ERROR;
  }
  if (!data && size > 0) {
    error("HAL_SPI_Transmit", "no data");
    return HAL_ERROR;
  }
  // Without an attached device the bytes go to the built-in recorder, so there is always a
  // receiver.
  SpiDevice& device = spiDevice_ ? *spiDevice_ : spiRecorder_;
  const uint64_t start = now_;
  const uint64_t bitCycles = kBitsPerByte * spi_.BaudRatePrescaler;
  // DC and CS do not change during a transfer; the clock only needs to stop where an event
  // (an interrupt) falls between bytes.
  const bool dc = pinLevel(kDcPin);
  const bool cs = pinLevel(kCsPin);
  uint64_t nextEvent = nextEventTime();
  uint64_t done = start;
  for (uint32_t k = 0; k < size; ++k) {
    // Multiplies before dividing and counts from the start, so each byte end is off by less than 1
    // ns however long the transfer is; adding up spiByteNs() would lose a fraction per byte.
    const unsigned __int128 span =
        static_cast<unsigned __int128>(k + 1) * bitCycles * kNsPerS / pclk2Hz_;
    done = start + static_cast<uint64_t>(span);
    // The bytes before this one have already reached the device and stay there; this one is
    // dropped.
    if (done - start > uint64_t{timeoutMs} * kNsPerMs) {
      advanceTo(done);
      return HAL_TIMEOUT;
    }
    // Between events the clock lags behind done, which saves an advance per byte. It has to catch
    // up here so that handlers run at the right point between bytes.
    if (done >= nextEvent) {
      advanceTo(done);
      nextEvent = nextEventTime();
    }
    device.onSpiByte(data[k], dc, cs);
  }
  advanceTo(done);
  return HAL_OK;
}

// ------------------------------------------------------------------------------------- flash

HAL_StatusTypeDef VirtualMcu::flashUnlock() {
  flash_.unlock();
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::flashLock() {
  flash_.lock();
  return HAL_OK;
}

// Lets the time of a flash operation pass. With flashStallsCpu_ set, the CPU counts as stalled for
// the whole wait.
void VirtualMcu::flashWait(uint64_t ns) {
  if (!flashStallsCpu_) {
    advanceBy(ns);
    return;
  }
  cpuStalled_ = true;
  advanceBy(ns);
  cpuStalled_ = false;
  // Must follow the clearing of cpuStalled_: interrupts that became pending during the stall get
  // their turn here, before the caller changes the flash.
  dispatchPending();
}

// Turns the page model's result into a HAL status and logs an error for each refusal. A power cut
// returns no status: it leaves through the exception, so the calling loops stop at once.
HAL_StatusTypeDef VirtualMcu::flashResult(FlashPage::Result result, const char* operation) {
  switch (result) {
    case FlashPage::Result::Ok:
      return HAL_OK;
    case FlashPage::Result::Locked:
      error(operation, "flash written while locked (write-protection error)");
      return HAL_ERROR;
    case FlashPage::Result::ProgramError:
      error(operation, "half-word programmed that was not erased (programming error)");
      return HAL_ERROR;
    case FlashPage::Result::BadAddress:
      error(operation, "address outside the settings and backup pages or not half-word aligned");
      return HAL_ERROR;
    case FlashPage::Result::PowerCut:
      break;
  }
  throw PowerCutUnwind("power cut during flash operation");
}

HAL_StatusTypeDef VirtualMcu::flashErase(const FLASH_EraseInitTypeDef& erase, uint32_t* pageError) {
  // Preset to the HAL's value for "no page failed"; a page that fails overwrites it with its
  // address.
  if (pageError) *pageError = kErasedPageError;
  if (erase.TypeErase != FLASH_TYPEERASE_PAGES) {
    error("HAL_FLASHEx_Erase", "only page erase of the settings page is allowed");
    return HAL_ERROR;
  }
  // Pages are handled one at a time, so those erased before a failure stay erased. A page count of
  // 0 succeeds without doing anything.
  for (uint32_t p = 0; p < erase.NbPages; ++p) {
    const uint32_t address = erase.PageAddress + p * FlashPage::kSize;
    // Tested before the wait, so a page outside the two allowed ones costs no erase time.
    if (address != FlashPage::kBaseAddress && address != FlashPage::kBackupAddress) {
      error("HAL_FLASHEx_Erase", "erase of a page outside the settings and backup pages");
      if (pageError) *pageError = address;
      return HAL_ERROR;
    }
    // The time passes first and the page changes afterwards, so interrupt handlers that run during
    // the wait still see the old contents.
    flashWait(FlashPage::kEraseNs);
    const HAL_StatusTypeDef status = flashResult(flash_.erase(address), "HAL_FLASHEx_Erase");
    if (status != HAL_OK) {
      if (pageError) *pageError = address;
      return status;
    }
  }
  return HAL_OK;
}

// Splits the value into half-words, each with its own wait and result, so interrupts or a power
// cut can fall between them.
HAL_StatusTypeDef VirtualMcu::flashProgram(uint32_t type, uint32_t address, uint64_t data) {
  uint32_t halfWords = 0;
  switch (type) {
    case FLASH_TYPEPROGRAM_HALFWORD: halfWords = 1; break;
    case FLASH_TYPEPROGRAM_WORD: halfWords = 2; break;
    case FLASH_TYPEPROGRAM_DOUBLEWORD: halfWords = 4; break;
    default:
      error("HAL_FLASH_Program", "unknown program type");
      return HAL_ERROR;
  }
  for (uint32_t i = 0; i < halfWords; ++i) {
    flashWait(FlashPage::kProgramNs);
    // The lowest half-word goes first: the word 0x11223344 puts 0x3344 at address and 0x1122 at
    // address + 2.
    const auto value = static_cast<uint16_t>(data >> (16 * i));
    const HAL_StatusTypeDef status =
        flashResult(flash_.programHalfWord(address + 2 * i, value), "HAL_FLASH_Program");
    // Stops at the first refusal; half-words already programmed remain, so a failed word can be
    // half written.
    if (status != HAL_OK) return status;
  }
  return HAL_OK;
}

const volatile uint8_t* VirtualMcu::flashMemory(uint32_t address) {
  // Only the given address is checked. The length of the read is not known here, so the caller has
  // to stay inside the page.
  if (!flash_.contains(address))
    fault("platform_flashMemory", "read outside the settings and backup pages");
  return flash_.memory(address);
}

}  // namespace tipctl::sim
