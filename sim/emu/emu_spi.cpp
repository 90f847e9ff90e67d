// SPI1 of the STM32F103, master transmit.
#include "emu/emu_spi.h"

namespace tipctl::emu {
namespace {

// RM0008 values, declared again here on purpose instead of shared with platform/stm32f103: an
// independent reading, so that a wrong constant in the backend shows up against this model.
constexpr uint32_t SPI_CR1 = 0x00;
constexpr uint32_t SPI_CR2 = 0x04;
constexpr uint32_t SPI_SR = 0x08;
constexpr uint32_t SPI_DR = 0x0C;
constexpr uint32_t SPI_CRCPR = 0x10;
constexpr uint32_t SPI_RXCRCR = 0x14;
constexpr uint32_t SPI_TXCRCR = 0x18;
constexpr uint32_t SPI_I2SCFGR = 0x1C;

constexpr uint32_t CR1_CPHA = 1u << 0;
constexpr uint32_t CR1_CPOL = 1u << 1;
constexpr uint32_t CR1_MSTR = 1u << 2;
constexpr uint32_t CR1_BR_SHIFT = 3;
constexpr uint32_t CR1_BR_MASK = 7u << CR1_BR_SHIFT;
constexpr uint32_t CR1_SPE = 1u << 6;
constexpr uint32_t CR1_LSBFIRST = 1u << 7;
constexpr uint32_t CR1_SSI = 1u << 8;
constexpr uint32_t CR1_SSM = 1u << 9;
constexpr uint32_t CR1_BIDIOE = 1u << 14;
constexpr uint32_t CR1_BIDIMODE = 1u << 15;
constexpr uint32_t CR1_MODELLED = CR1_CPHA | CR1_CPOL | CR1_MSTR | CR1_BR_MASK | CR1_SPE |
                                  CR1_LSBFIRST | CR1_SSI | CR1_SSM | CR1_BIDIOE | CR1_BIDIMODE;

constexpr uint32_t SR_RXNE = 1u << 0;
constexpr uint32_t SR_TXE = 1u << 1;
constexpr uint32_t SR_MODF = 1u << 5;
constexpr uint32_t SR_OVR = 1u << 6;
constexpr uint32_t SR_BSY = 1u << 7;
constexpr uint32_t kBitsPerFrame = 8;

}  // namespace

Spi::Spi(Scheduler& scheduler, const ClockTree& clocks, const Rcc& rcc, FaultSink& faults)
    : Peripheral("SPI1", kSpi1Base, 0x400, faults),
      scheduler_(scheduler),
      clocks_(clocks),
      rcc_(rcc) {}

uint64_t Spi::byteCycles() const {
  const uint32_t br = (cr1_ & CR1_BR_MASK) >> CR1_BR_SHIFT;
  return uint64_t{kBitsPerFrame} * clocks_.pclk2Cycles() * (2u << br);  // fPCLK / 2^(BR+1)
}

bool Spi::clockIdlesHigh() const { return cr1_ & CR1_CPOL; }
bool Spi::secondEdgeCaptures() const { return cr1_ & CR1_CPHA; }
bool Spi::lsbFirst() const { return cr1_ & CR1_LSBFIRST; }

uint32_t Spi::readRegister(uint32_t offset) {
  if (!rcc_.enabled(Gate::SPI1)) return 0;
  switch (offset) {
    case SPI_CR1: return cr1_;
    case SPI_CR2: return cr2_;
    case SPI_SR: return sr_;
    case SPI_DR:
      // Reading DR clears RXNE (OVR needs a read of DR then SR; both reads happen here).
      sr_ &= ~(SR_RXNE | SR_OVR);
      return rxData_;
    case SPI_CRCPR: return crcpr_;
    case SPI_I2SCFGR: return 0;
    default: unmodelled(offset, false, 0, "register (CRC, I2S)"); return 0;
  }
}

void Spi::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  if (!rcc_.enabled(Gate::SPI1)) return;
  switch (offset) {
    case SPI_CR1: return writeCr1(merge(cr1_, value, lanes));
    case SPI_CR2:
      // DMA requests, SS output and interrupts are not modelled.
      onlyModelledBits(offset, merge(cr2_, value, lanes), 0, "SPI_CR2");
      return;
    case SPI_SR: return;  // flags are cleared by register sequences, not by writes
    case SPI_DR: {
      if (!(cr1_ & CR1_SPE) || !(cr1_ & CR1_MSTR)) return;  // no master: nothing is clocked out
      const auto byte = static_cast<uint8_t>(value & lanes);
      if (!shifting_) {
        startShift(byte);
      } else {
        txBuffer_ = byte;  // overwrites an unsent byte if TXE was ignored, as on the chip
        sr_ &= ~SR_TXE;
      }
      return;
    }
    case SPI_CRCPR: crcpr_ = static_cast<uint16_t>(merge(crcpr_, value, lanes)); return;
    case SPI_I2SCFGR: onlyModelledBits(offset, value & lanes, 0, "SPI_I2SCFGR (I2S mode)"); return;
    default:
      return unmodelled(offset, true, value,
                        offset == SPI_RXCRCR || offset == SPI_TXCRCR ? "CRC register" : "register");
  }
}

void Spi::writeCr1(uint32_t value) {
  if (!onlyModelledBits(SPI_CR1, value, CR1_MODELLED, "SPI_CR1 (CRC, 16-bit frames, receive-only)"))
    return;
  if ((value & CR1_BIDIMODE) && !(value & CR1_BIDIOE) && (value & CR1_SPE)) {
    return unmodelled(SPI_CR1, true, value, "SPI_CR1 one-line receive");
  }
  if (shifting_ && ((value ^ cr1_) & CR1_BR_MASK)) {
    return unmodelled(SPI_CR1, true, value, "SPI_CR1 BR changed during a transfer");
  }
  cr1_ = value;
  // Master with software slave management needs SSI high, or the chip flags a mode fault.
  if ((cr1_ & CR1_MSTR) && (cr1_ & CR1_SSM) && !(cr1_ & CR1_SSI) && (cr1_ & CR1_SPE)) {
    sr_ |= SR_MODF;
    cr1_ &= ~(CR1_MSTR | CR1_SPE);
  }
  if ((cr1_ & CR1_MSTR) && !(cr1_ & CR1_SSM) && (cr1_ & CR1_SPE)) {
    return unmodelled(SPI_CR1, true, value, "SPI master with hardware NSS input");
  }
}

void Spi::startShift(uint8_t byte) {
  shifting_ = true;
  shiftByte_ = byte;
  sr_ |= SR_BSY | SR_TXE;  // the data moved to the shift register: the buffer is free again
  if (onShiftStart) onShiftStart(byte);
  scheduler_.schedule(scheduler_.now() + byteCycles(), [this] { shiftDone(); });
}

void Spi::shiftDone() {
  ++bytes_;
  if (onByte) onByte(shiftByte_);
  if (!(cr1_ & CR1_BIDIMODE)) {
    // Two-line mode receives while it sends; nothing drives MISO, so it reads high.
    if (sr_ & SR_RXNE) sr_ |= SR_OVR;
    rxData_ = 0xFF;
    sr_ |= SR_RXNE;
  }
  shifting_ = false;
  if (txBuffer_) {
    const uint8_t next = *txBuffer_;
    txBuffer_.reset();
    startShift(next);
    return;
  }
  sr_ &= ~SR_BSY;
}

}  // namespace tipctl::emu
