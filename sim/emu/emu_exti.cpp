// EXTI line routing and edge detection.
#include "emu/emu_exti.h"

#include "contract/chip_contract.h"

namespace tipctl::emu {
namespace {

// RM0008 values, declared again here on purpose instead of shared with platform/stm32f103: an
// independent reading, so that a wrong constant in the backend shows up against this model.
constexpr uint32_t AFIO_EVCR = 0x00;
constexpr uint32_t AFIO_MAPR = 0x04;
constexpr uint32_t AFIO_EXTICR1 = 0x08;
constexpr uint32_t AFIO_EXTICR4 = 0x14;
constexpr uint32_t AFIO_MAPR2 = 0x1C;
constexpr uint32_t MAPR_SWJ_CFG_SHIFT = 24;
constexpr uint32_t MAPR_SWJ_CFG_MASK = 0x7u << MAPR_SWJ_CFG_SHIFT;
constexpr uint32_t EXTICR_MASK = 0xFFFFu;
constexpr uint32_t kPortCount = 2;  // only ports A and B are modelled

constexpr uint32_t EXTI_IMR = 0x00;
constexpr uint32_t EXTI_EMR = 0x04;
constexpr uint32_t EXTI_RTSR = 0x08;
constexpr uint32_t EXTI_FTSR = 0x0C;
constexpr uint32_t EXTI_SWIER = 0x10;
constexpr uint32_t EXTI_PR = 0x14;
constexpr uint32_t kLineMask = 0xFFFFu;  // lines 16-18 (PVD, RTC, USB) are not modelled

// IRQ numbers of the EXTI vectors (lines 0-4 have one each, in order).
namespace irq = tipctl::chip::irq;
constexpr int IRQ_EXTI0 = irq::kExti0;
constexpr int IRQ_EXTI9_5 = irq::kExti9_5;
constexpr int IRQ_EXTI15_10 = irq::kExti15_10;
static_assert(irq::kExti4 == IRQ_EXTI0 + 4);

}  // namespace

Afio::Afio(const Rcc& rcc, FaultSink& faults)
    : Peripheral("AFIO", kBase, 0x400, faults), rcc_(rcc) {}

uint32_t Afio::readRegister(uint32_t offset) {
  if (!rcc_.enabled(Gate::AFIO)) return 0;
  if (offset >= AFIO_EXTICR1 && offset <= AFIO_EXTICR4) return exticr_[(offset - AFIO_EXTICR1) / 4];
  switch (offset) {
    case AFIO_EVCR: return 0;
    case AFIO_MAPR: return mapr_;  // SWJ_CFG is write-only and reads as zero
    case AFIO_MAPR2: return 0;
    default: unmodelled(offset, false, 0, "register"); return 0;
  }
}

void Afio::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  if (!rcc_.enabled(Gate::AFIO)) return;
  if (offset >= AFIO_EXTICR1 && offset <= AFIO_EXTICR4) {
    uint32_t& reg = exticr_[(offset - AFIO_EXTICR1) / 4];
    const uint32_t v = merge(reg, value, lanes);
    if (!onlyModelledBits(offset, v, EXTICR_MASK, "AFIO_EXTICR")) return;
    for (int i = 0; i < 4; ++i) {
      if (((v >> (4 * i)) & 0xFu) >= kPortCount) {
        return unmodelled(offset, true, value, "AFIO_EXTICR selects a port other than A or B");
      }
    }
    reg = v;
    return;
  }
  switch (offset) {
    case AFIO_MAPR: {
      // Only the debug-port configuration: every peripheral stays on its default pins.
      if (!onlyModelledBits(offset, value & lanes, MAPR_SWJ_CFG_MASK, "AFIO_MAPR remap")) return;
      if (lanes & MAPR_SWJ_CFG_MASK) swj_ = (value & MAPR_SWJ_CFG_MASK) >> MAPR_SWJ_CFG_SHIFT;
      return;
    }
    case AFIO_EVCR:
    case AFIO_MAPR2:
      if (!onlyModelledBits(offset, value & lanes, 0,
                            offset == AFIO_EVCR ? "AFIO_EVCR" : "AFIO_MAPR2"))
        return;
      return;
    default: return unmodelled(offset, true, value, "register");
  }
}

Exti::Exti(SystemControlSpace& scs, FaultSink& faults)
    : Peripheral("EXTI", kBase, 0x400, faults), scs_(scs) {}

uint32_t Exti::readRegister(uint32_t offset) {
  switch (offset) {
    case EXTI_IMR: return imr_;
    case EXTI_EMR: return emr_;
    case EXTI_RTSR: return rtsr_;
    case EXTI_FTSR: return ftsr_;
    case EXTI_SWIER: return 0;
    case EXTI_PR: return pr_;
    default: unmodelled(offset, false, 0, "register"); return 0;
  }
}

void Exti::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  auto storeLines = [&](uint32_t& reg, const char* name) {
    const uint32_t v = merge(reg, value, lanes);
    if (!onlyModelledBits(offset, v, kLineMask, name)) return;
    reg = v;
    updateIrqLines();
  };
  switch (offset) {
    case EXTI_IMR: return storeLines(imr_, "EXTI_IMR lines 16-18");
    case EXTI_EMR: return storeLines(emr_, "EXTI_EMR lines 16-18");
    case EXTI_RTSR: return storeLines(rtsr_, "EXTI_RTSR lines 16-18");
    case EXTI_FTSR: return storeLines(ftsr_, "EXTI_FTSR lines 16-18");
    case EXTI_SWIER:
      // A software interrupt sets the pending bit of enabled lines.
      if (!onlyModelledBits(offset, value & lanes, kLineMask, "EXTI_SWIER")) return;
      pr_ |= value & lanes & imr_;
      updateIrqLines();
      return;
    case EXTI_PR:
      pr_ &= ~(value & lanes);  // write one to clear
      updateIrqLines();
      return;
    default: return unmodelled(offset, true, value, "register");
  }
}

void Exti::edge(int line, bool rising) {
  const uint32_t bit = 1u << line;
  if (!((rising ? rtsr_ : ftsr_) & bit)) return;
  if (imr_ & bit) pr_ |= bit;  // a masked line does not pend
  updateIrqLines();
}

void Exti::updateIrqLines() {
  const uint32_t active = pr_ & imr_;
  for (int line = 0; line < 5; ++line) scs_.setIrqLine(IRQ_EXTI0 + line, active & (1u << line));
  scs_.setIrqLine(IRQ_EXTI9_5, active & 0x03E0u);
  scs_.setIrqLine(IRQ_EXTI15_10, active & 0xFC00u);
}

}  // namespace tipctl::emu
