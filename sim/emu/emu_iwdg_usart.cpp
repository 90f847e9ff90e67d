// Independent watchdog and USART3 register models.
#include "emu/emu_iwdg_usart.h"

#include <algorithm>

namespace tipctl::emu {
namespace {

// RM0008 values, declared again here on purpose instead of shared with platform/stm32f103: an
// independent reading, so that a wrong constant in the backend shows up against this model.
constexpr uint32_t IWDG_KR = 0x00;
constexpr uint32_t IWDG_PR = 0x04;
constexpr uint32_t IWDG_RLR = 0x08;
constexpr uint32_t IWDG_SR = 0x0C;
constexpr uint32_t KR_ACCESS = 0x5555;
constexpr uint32_t KR_RELOAD = 0xAAAA;
constexpr uint32_t KR_START = 0xCCCC;
constexpr uint32_t PR_MASK = 0x7u;
constexpr uint32_t RLR_MASK = 0xFFFu;
constexpr uint32_t SR_PVU = 1u << 0;
constexpr uint32_t SR_RVU = 1u << 1;
constexpr uint32_t kMinPrescaler = 4;
// Codes 6 and 7 both divide by 256 (4 << 6), hence the clamp wherever the code is used as a shift.
constexpr uint32_t kMaxPrescalerCode = 6;

constexpr uint32_t USART_SR = 0x00;
constexpr uint32_t USART_DR = 0x04;
constexpr uint32_t USART_BRR = 0x08;
constexpr uint32_t USART_CR1 = 0x0C;
constexpr uint32_t USART_CR2 = 0x10;
constexpr uint32_t USART_CR3 = 0x14;
constexpr uint32_t SR_TXE_TC = (1u << 7) | (1u << 6);  // nothing is ever in flight
constexpr uint32_t CR1_RE = 1u << 2;
constexpr uint32_t CR1_TE = 1u << 3;
constexpr uint32_t CR1_PS = 1u << 9;
constexpr uint32_t CR1_PCE = 1u << 10;
constexpr uint32_t CR1_M = 1u << 12;
constexpr uint32_t CR1_UE = 1u << 13;
constexpr uint32_t CR1_MODELLED =
    CR1_RE | CR1_TE | CR1_PS | CR1_PCE | CR1_M | CR1_UE;  // no interrupts
constexpr uint32_t CR2_STOP_MASK = 3u << 12;
constexpr uint32_t BRR_MASK = 0xFFFFu;

}  // namespace

Iwdg::Iwdg(Scheduler& scheduler, FaultSink& faults)
    : Peripheral("IWDG", kBase, 0x400, faults), scheduler_(scheduler) {}

// The counter runs from RLR down through 0, which makes RLR + 1 steps. With the initial values,
// 4096 steps of 4 LSI periods at 40 kHz give 409,600,000 ns, about 410 ms.
uint64_t Iwdg::timeoutNs() const {
  const uint64_t divider = uint64_t{kMinPrescaler} << std::min(pr_, kMaxPrescalerCode);
  return (uint64_t{rlr_} + 1) * divider * 1'000'000'000u / kLsiHz;
}

// Models the countdown as a single scheduled event instead of a ticking counter. The old event
// must be cancelled first, or the watchdog would still expire at the earlier deadline in spite of
// the reload.
void Iwdg::reloadCounter() {
  scheduler_.cancel(expiry_);
  // The timeout is fixed here from the current PR and RLR, so changing either while the watchdog
  // runs takes effect at the next reload or start key.
  expiry_ = scheduler_.schedule(scheduler_.cyclesAtNanos(scheduler_.nanos() + timeoutNs()), [this] {
    if (onExpiry) onExpiry();
  });
}

uint32_t Iwdg::readRegister(uint32_t offset) {
  switch (offset) {
    case IWDG_KR: return 0;
    case IWDG_PR: return pr_;
    case IWDG_RLR: return rlr_;
    case IWDG_SR: return sr_;
    default: unmodelled(offset, false, 0, "register"); return 0;
  }
}

void Iwdg::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  // Lanes that were not written become 0 here instead of keeping the register's old bits; there is
  // no merge as in the USART model.
  value &= lanes;
  // Raises an update flag in SR and schedules its fall. Firmware polling SR sees the flag until
  // simulated time has passed the delay.
  auto updating = [this](uint32_t flag) {
    sr_ |= flag;
    const uint64_t lsiPeriodNs = 1'000'000'000u / kLsiHz;
    // The delay is five LSI periods scaled by divider / 4: 125 us at prescaler code 0, and 8 ms at
    // code 6 (125 us times 64). A PR write stores pr_ before calling this, so its own new
    // prescaler sets the delay.
    const uint64_t delayNs = kUpdateLsiPeriods * lsiPeriodNs *
                             (uint64_t{kMinPrescaler} << std::min(pr_, kMaxPrescalerCode)) /
                             kMinPrescaler;
    scheduler_.schedule(scheduler_.cyclesAtNanos(scheduler_.nanos() + delayNs),
                        [this, flag] { sr_ &= ~flag; });
  };
  switch (offset) {
    case IWDG_KR:
      switch (value & 0xFFFFu) {
        case KR_ACCESS: access_ = true; return;
        case KR_RELOAD:
          access_ = false;
          // Before the start key there is no countdown to reload, so the reload key then only
          // closes write access.
          if (running_) reloadCounter();
          return;
        case KR_START:
          access_ = false;
          // Nothing sets running_ back to false: once started, the watchdog can only be reloaded.
          // A second start key acts like a reload.
          running_ = true;
          reloadCounter();
          return;
        default: access_ = false; return;  // any other key write-protects PR and RLR again
      }
    case IWDG_PR:
      // Without a preceding access key the write is dropped silently and no update flag is raised.
      // Access stays open across PR and RLR writes, so one key covers both.
      if (!access_) return;
      pr_ = value & PR_MASK;
      updating(SR_PVU);
      return;
    case IWDG_RLR:
      if (!access_) return;
      rlr_ = value & RLR_MASK;
      updating(SR_RVU);
      return;
    case IWDG_SR: return;
    default: return unmodelled(offset, true, value, "register");
  }
}

Usart::Usart(const Rcc& rcc, FaultSink& faults)
    : Peripheral("USART3", kUsart3Base, 0x400, faults), rcc_(rcc) {}

uint32_t Usart::readRegister(uint32_t offset) {
  // The gate is looked up on every access, so enabling the clock in RCC takes effect at once.
  // Register contents survive while the clock is off, though they read as 0.
  if (!rcc_.enabled(Gate::USART3)) return 0;
  switch (offset) {
    case USART_SR: return SR_TXE_TC;
    case USART_DR: unmodelled(offset, false, 0, "USART_DR receive"); return 0;
    case USART_BRR: return brr_;
    case USART_CR1: return cr1_;
    case USART_CR2: return cr2_;
    case USART_CR3: return cr3_;
    default: unmodelled(offset, false, 0, "register"); return 0;
  }
}

void Usart::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  if (!rcc_.enabled(Gate::USART3)) return;
  switch (offset) {
    case USART_SR: return;
    case USART_DR:
      // A byte is recorded only with both the USART and its transmitter enabled; otherwise it is
      // dropped without a report. It goes out at once, which is why SR can always show TXE and TC
      // set.
      if ((cr1_ & CR1_UE) && (cr1_ & CR1_TE))
        sent_.push_back(static_cast<char>(value & lanes & 0xFFu));
      return;
    case USART_BRR: brr_ = merge(brr_, value, lanes) & BRR_MASK; return;
    case USART_CR1: {
      const uint32_t v = merge(cr1_, value, lanes);
      // The check covers the merged value, not just the written lanes. If it fails, CR1 keeps its
      // old contents as a whole, with no partial update.
      if (onlyModelledBits(offset, v, CR1_MODELLED, "USART_CR1 (interrupts, wake-up)")) cr1_ = v;
      return;
    }
    case USART_CR2: {
      const uint32_t v = merge(cr2_, value, lanes);
      if (onlyModelledBits(offset, v, CR2_STOP_MASK, "USART_CR2 (clock, LIN)")) cr2_ = v;
      return;
    }
    case USART_CR3: {
      const uint32_t v = merge(cr3_, value, lanes);
      // With an allowed mask of 0 no bit of CR3 is modelled, so only a value of zero is accepted
      // and cr3_ stays 0.
      if (onlyModelledBits(offset, v, 0, "USART_CR3 (flow control, DMA, IrDA)")) cr3_ = v;
      return;
    }
    default: return unmodelled(offset, true, value, "register");
  }
}

}  // namespace tipctl::emu
