// SPI1 byte timing.
#include "mcu/mcu_spi1.h"

namespace tipctl::sim {

namespace {
constexpr uint64_t kNsPerS = 1'000'000'000ull;
constexpr uint64_t kNsPerMs = 1'000'000ull;
constexpr uint64_t kBitsPerByte = 8;
constexpr Pin kDcPin = world::pins::kOledDc;
constexpr Pin kCsPin = world::pins::kOledCs;
}  // namespace

HAL_StatusTypeDef Spi1::init(const SPI_InitTypeDef& init) {
  core_.log("HAL_SPI_Init", "SPI1");
  if (core_.shouldFail("HAL_SPI_Init")) return HAL_ERROR;
  if (!rcc_.clockEnabled(RCC_PERIPH_SPI1)) {
    core_.error("HAL_SPI_Init", "SPI1 configured with its clock off");
    return HAL_ERROR;
  }
  if (init.Mode != SPI_MODE_MASTER || init.DataSize != SPI_DATASIZE_8BIT) {
    core_.error("HAL_SPI_Init", "the display needs SPI1 as an 8-bit master");
    return HAL_ERROR;
  }
  // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4, so 6 is
  // refused.
  if (init.BaudRatePrescaler < 2 || init.BaudRatePrescaler > 256 ||
      (init.BaudRatePrescaler & (init.BaudRatePrescaler - 1)) != 0) {
    core_.error("HAL_SPI_Init", "baud-rate prescaler must be a power of two from 2 to 256");
    return HAL_ERROR;
  }
  // Stored after all checks, so a refused set-up leaves an earlier one in use.
  init_ = init;
  initialised_ = true;
  return HAL_OK;
}

HAL_StatusTypeDef Spi1::transmit(const uint8_t* data, uint16_t size, uint32_t timeoutMs) {
  if (!initialised_) {
    core_.error("HAL_SPI_Transmit", "SPI1 is not initialised");
    return HAL_ERROR;
  }
  if (!data && size > 0) {
    core_.error("HAL_SPI_Transmit", "no data");
    return HAL_ERROR;
  }
  SpiDevice& device = device_ ? *device_ : recorder_;
  const uint64_t start = core_.now();
  const uint64_t bitCycles = kBitsPerByte * init_.BaudRatePrescaler;
  const uint64_t pclk2 = rcc_.pclk2Hz();
  // DC and CS do not change during a transfer; the clock only needs to stop where an event
  // (an interrupt) falls between bytes.
  const bool dc = gpio_.pinLevel(kDcPin);
  const bool cs = gpio_.pinLevel(kCsPin);
  uint64_t nextEvent = core_.nextEventTime();
  uint64_t done = start;
  uint32_t sent = 0;
  HAL_StatusTypeDef status = HAL_OK;
  for (; sent < size; ++sent) {
    // At most 65535 bytes of 8 x 256 cycles: the product stays below 2^57.
    done = start + (uint64_t{sent} + 1) * bitCycles * kNsPerS / pclk2;
    if (done - start > uint64_t{timeoutMs} * kNsPerMs) {
      status = HAL_TIMEOUT;
      break;
    }
    if (done >= nextEvent) {
      core_.advanceTo(done);
      nextEvent = core_.nextEventTime();
    }
    device.onSpiByte(data[sent], dc, cs);
  }
  core_.advanceTo(done);
  // The lines' view of the whole transfer at once, now that it is over.
  if (sent > 0) {
    const double bitNs = static_cast<double>(init_.BaudRatePrescaler) * 1e9 / pclk2;
    core_.world().spiShifted(
        {start, kBitsPerByte * bitNs, bitNs, data, sent, init_.CLKPolarity == SPI_POLARITY_HIGH,
         init_.CLKPhase == SPI_PHASE_2EDGE, init_.FirstBit == SPI_FIRSTBIT_LSB});
  }
  return status;
}

}  // namespace tipctl::sim
