// DMA1 channel 1 of the STM32F103.
#include "emu/emu_dma.h"

namespace tipctl::emu {
namespace {

// RM0008 values, declared again here on purpose instead of shared with platform/stm32f103: an
// independent reading, so that a wrong constant in the backend shows up against this model.
constexpr uint32_t DMA_ISR = 0x00;
constexpr uint32_t DMA_IFCR = 0x04;
constexpr uint32_t DMA_CCR1 = 0x08;
constexpr uint32_t DMA_CNDTR1 = 0x0C;
constexpr uint32_t DMA_CPAR1 = 0x10;
constexpr uint32_t DMA_CMAR1 = 0x14;
constexpr uint32_t kChannelStride = 0x14;
// One past the seventh channel's registers: 0x08 + 7 * 0x14 = 0x94. It only selects the wording of
// a report: an unhandled offset below it, such as 0x1C, is reported as "channels 2-7", one at or
// above it as "register".
constexpr uint32_t kLastChannelEnd = DMA_CCR1 + 7 * kChannelStride;

// ISR / IFCR, channel 1
constexpr uint32_t ISR_GIF1 = 1u << 0;
constexpr uint32_t ISR_TCIF1 = 1u << 1;
constexpr uint32_t ISR_HTIF1 = 1u << 2;
constexpr uint32_t ISR_TEIF1 = 1u << 3;
constexpr uint32_t ISR_CHANNEL1 = ISR_GIF1 | ISR_TCIF1 | ISR_HTIF1 | ISR_TEIF1;

// CCR
constexpr uint32_t CCR_EN = 1u << 0;
constexpr uint32_t CCR_TCIE = 1u << 1;
constexpr uint32_t CCR_HTIE = 1u << 2;
constexpr uint32_t CCR_TEIE = 1u << 3;
constexpr uint32_t CCR_INTERRUPT_ENABLES = CCR_TCIE | CCR_HTIE | CCR_TEIE;
constexpr uint32_t CCR_CIRC = 1u << 5;
constexpr uint32_t CCR_PINC = 1u << 6;
constexpr uint32_t CCR_MINC = 1u << 7;
constexpr uint32_t CCR_PSIZE_SHIFT = 8;
constexpr uint32_t CCR_MSIZE_SHIFT = 10;
constexpr uint32_t CCR_PL_MASK = 3u << 12;
// Bits outside this mask make writeCcr refuse the whole write. The priority bits are accepted and
// read back, but the transfer code does not use them.
constexpr uint32_t CCR_MODELLED = CCR_EN | CCR_TCIE | CCR_HTIE | CCR_TEIE | CCR_CIRC | CCR_PINC |
                                  CCR_MINC | (3u << CCR_PSIZE_SHIFT) | (3u << CCR_MSIZE_SHIFT) |
                                  CCR_PL_MASK;
constexpr uint32_t SIZE_RESERVED = 3;
constexpr uint32_t CNDTR_MASK = 0xFFFFu;

// Codes 0, 1 and 2 give 1, 2 and 4 bytes. Code 3 would give 8, so writeCcr must keep it out of
// ccr_.
uint32_t bytesOf(uint32_t sizeCode) { return 1u << sizeCode; }

}  // namespace

Dma1::Dma1(Cpu& cpu, MmioHandler& bus, SystemControlSpace& scs, const Rcc& rcc, FaultSink& faults)
    : Peripheral("DMA1", kBase, 0x400, faults), cpu_(cpu), bus_(bus), scs_(scs), rcc_(rcc) {}

uint32_t Dma1::readRegister(uint32_t offset) {
  // With the clock gate off, registers read as zero and writes are dropped, but the stored state
  // survives until the gate is on again.
  if (!rcc_.enabled(Gate::DMA1)) return 0;
  switch (offset) {
    case DMA_ISR: return isr_;
    case DMA_IFCR: return 0;
    case DMA_CCR1: return ccr_;
    case DMA_CNDTR1: return remaining_;
    case DMA_CPAR1: return cpar_;
    case DMA_CMAR1: return cmar_;
    default:
      unmodelled(offset, false, 0, offset < kLastChannelEnd ? "channels 2-7" : "register");
      return 0;
  }
}

void Dma1::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  if (!rcc_.enabled(Gate::DMA1)) return;
  const bool enabled = ccr_ & CCR_EN;
  switch (offset) {
    case DMA_ISR: return;  // read-only
    case DMA_IFCR: {
      // The lanes mask keeps bits outside the written bytes from clearing flags.
      uint32_t clear = value & lanes & ISR_CHANNEL1;
      if (clear & ISR_GIF1) clear |= ISR_CHANNEL1;  // CGIF1 clears every flag of the channel
      // Clearing the other channels' flags (all zero here) is harmless.
      isr_ &= ~clear;
      updateIrqLine();
      return;
    }
    case DMA_CCR1: return writeCcr(merge(ccr_, value, lanes));
    case DMA_CNDTR1:
      if (enabled) return;  // write-protected while the channel runs
      // Both counts start equal: remaining_ runs down, while cndtr_ stays as the reload value and
      // the base for the transfer index.
      cndtr_ = remaining_ = value & lanes & CNDTR_MASK;
      return;
    case DMA_CPAR1:
      if (!enabled) cpar_ = merge(cpar_, value, lanes);
      return;
    case DMA_CMAR1:
      if (!enabled) cmar_ = merge(cmar_, value, lanes);
      return;
    default:
      return unmodelled(offset, true, value,
                        offset < kLastChannelEnd ? "channels 2-7" : "register");
  }
}

// Every check comes before ccr_ is assigned, so a refused write leaves the configuration, the
// count and the interrupt line as they were.
void Dma1::writeCcr(uint32_t value) {
  if (!onlyModelledBits(DMA_CCR1, value, CCR_MODELLED,
                        "DMA_CCR1 (memory-to-peripheral, memory-to-memory)"))
    return;
  if (((value >> CCR_PSIZE_SHIFT) & 3u) == SIZE_RESERVED ||
      ((value >> CCR_MSIZE_SHIFT) & 3u) == SIZE_RESERVED) {
    return unmodelled(DMA_CCR1, true, value, "DMA_CCR1 reserved PSIZE/MSIZE");
  }
  // The rising edge of EN has to be taken here, while ccr_ still holds the old value.
  const bool enabling = (value & CCR_EN) && !(ccr_ & CCR_EN);
  // A running channel may change only its interrupt enables. Going from 0x81 to 0x83 differs in
  // TCIE and passes; 0x81 to 0xA1 differs in CIRC and is refused. A write that clears EN may
  // change the other fields too.
  if ((ccr_ & CCR_EN) && (value & CCR_EN) && ((value ^ ccr_) & ~(CCR_EN | CCR_INTERRUPT_ENABLES))) {
    return unmodelled(DMA_CCR1, true, value, "DMA_CCR1 configuration changed while enabled");
  }
  ccr_ = value;
  if (enabling) transfers_ = 0;
  updateIrqLine();
}

void Dma1::requestChannel1() {
  // A finished non-circular channel stays at zero and ignores requests until CNDTR is written
  // again.
  if (!rcc_.enabled(Gate::DMA1) || !(ccr_ & CCR_EN) || remaining_ == 0) return;
  const uint32_t psize = bytesOf((ccr_ >> CCR_PSIZE_SHIFT) & 3u);
  const uint32_t msize = bytesOf((ccr_ >> CCR_MSIZE_SHIFT) & 3u);
  // Items already moved in this pass. With cndtr_ 4, remaining_ 3 and 2-byte memory items, index
  // is 1 and an incrementing destination is cmar_ + 2.
  const uint32_t index = cndtr_ - remaining_;
  const uint32_t from = cpar_ + ((ccr_ & CCR_PINC) ? index * psize : 0);
  const uint32_t to = cmar_ + ((ccr_ & CCR_MINC) ? index * msize : 0);
  uint32_t data = bus_.mmioRead(from, psize);
  // Narrower destinations take the low part; wider ones are zero-extended (RM0008 table 79).
  if (msize < 4) data &= (1u << (8 * msize)) - 1;
  // Copies the first msize bytes of data, which are its low bytes on a little-endian host.
  cpu_.writeMemory(to, &data, msize);
  ++transfers_;
  --remaining_;
  // Integer division rounds down: a count of 5 sets the half flag when 2 remain, after the third
  // transfer. A count of 1 sets half and complete together.
  if (remaining_ == cndtr_ / 2) isr_ |= ISR_HTIF1 | ISR_GIF1;
  if (remaining_ == 0) {
    isr_ |= ISR_TCIF1 | ISR_GIF1;
    // The reload must follow both flag tests, which need the count as this transfer left it.
    if (ccr_ & CCR_CIRC) remaining_ = cndtr_;
  }
  updateIrqLine();
}

// The line is a level derived from latched flags and their enables, so it has to be recomputed
// after a change to either. It stays high until the flag is cleared through IFCR or its enable is
// dropped.
void Dma1::updateIrqLine() {
  const bool on = (ccr_ & CCR_TCIE && isr_ & ISR_TCIF1) || (ccr_ & CCR_HTIE && isr_ & ISR_HTIF1) ||
                  (ccr_ & CCR_TEIE && isr_ & ISR_TEIF1);
  scs_.setIrqLine(kChannel1Irq, on);
}

}  // namespace tipctl::emu
