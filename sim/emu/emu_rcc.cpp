// Reset and clock control of the STM32F103.
#include "emu/emu_rcc.h"

namespace tipctl::emu {
namespace {

// RM0008 values, declared again here on purpose instead of shared with platform/stm32f103: an
// independent reading, so that a wrong constant in the backend shows up against this model.
// Register offsets
constexpr uint32_t RCC_CR = 0x00;
constexpr uint32_t RCC_CFGR = 0x04;
constexpr uint32_t RCC_CIR = 0x08;
constexpr uint32_t RCC_APB2RSTR = 0x0C;
constexpr uint32_t RCC_APB1RSTR = 0x10;
constexpr uint32_t RCC_AHBENR = 0x14;
constexpr uint32_t RCC_APB2ENR = 0x18;
constexpr uint32_t RCC_APB1ENR = 0x1C;
constexpr uint32_t RCC_BDCR = 0x20;
constexpr uint32_t RCC_CSR = 0x24;

// RCC_CR
constexpr uint32_t CR_HSION = 1u << 0;
constexpr uint32_t CR_HSIRDY = 1u << 1;
constexpr uint32_t CR_HSITRIM_MASK = 0x1Fu << 3;
constexpr uint32_t CR_HSITRIM_RESET = 16u << 3;
constexpr uint32_t CR_HSICAL_RESET = 0x80u << 8;  // factory calibration: any value, read-only
constexpr uint32_t CR_HSEON = 1u << 16;
constexpr uint32_t CR_HSEBYP = 1u << 18;
constexpr uint32_t CR_CSSON = 1u << 19;
constexpr uint32_t CR_PLLON = 1u << 24;
constexpr uint32_t CR_PLLRDY = 1u << 25;

// RCC_CFGR
constexpr uint32_t CFGR_SW_MASK = 0x3u;
constexpr uint32_t CFGR_SWS_SHIFT = 2;
constexpr uint32_t CFGR_SWS_MASK = 0x3u << CFGR_SWS_SHIFT;
constexpr uint32_t CFGR_HPRE_SHIFT = 4;
constexpr uint32_t CFGR_HPRE_MASK = 0xFu << CFGR_HPRE_SHIFT;
constexpr uint32_t CFGR_PPRE1_SHIFT = 8;
constexpr uint32_t CFGR_PPRE1_MASK = 0x7u << CFGR_PPRE1_SHIFT;
constexpr uint32_t CFGR_PPRE2_SHIFT = 11;
constexpr uint32_t CFGR_PPRE2_MASK = 0x7u << CFGR_PPRE2_SHIFT;
constexpr uint32_t CFGR_ADCPRE_SHIFT = 14;
constexpr uint32_t CFGR_ADCPRE_MASK = 0x3u << CFGR_ADCPRE_SHIFT;
constexpr uint32_t CFGR_PLLMUL_SHIFT = 18;
constexpr uint32_t CFGR_PLLMUL_MASK = 0xFu << CFGR_PLLMUL_SHIFT;
// The CFGR bits that firmware may change. SWS is left out because it reports the clock actually in
// use, and writeCfgr() fills it in itself.
constexpr uint32_t CFGR_WRITABLE = CFGR_SW_MASK | CFGR_HPRE_MASK | CFGR_PPRE1_MASK |
                                   CFGR_PPRE2_MASK | CFGR_ADCPRE_MASK | CFGR_PLLMUL_MASK;
constexpr uint32_t SW_HSI = 0;
constexpr uint32_t SW_HSE = 1;
constexpr uint32_t SW_PLL = 2;

// Clock enables
constexpr uint32_t AHBENR_DMA1EN = 1u << 0;
constexpr uint32_t AHBENR_SRAMEN = 1u << 2;
constexpr uint32_t AHBENR_FLITFEN = 1u << 4;
// SRAM and flash interface clocks are on after reset. They are also accepted in later AHBENR
// writes, although no Gate stands for them.
constexpr uint32_t AHBENR_RESET = AHBENR_SRAMEN | AHBENR_FLITFEN;
constexpr uint32_t APB2ENR_AFIOEN = 1u << 0;
constexpr uint32_t APB2ENR_IOPAEN = 1u << 2;
constexpr uint32_t APB2ENR_IOPBEN = 1u << 3;
constexpr uint32_t APB2ENR_ADC1EN = 1u << 9;
constexpr uint32_t APB2ENR_ADC2EN = 1u << 10;
constexpr uint32_t APB2ENR_SPI1EN = 1u << 12;
constexpr uint32_t APB2ENR_MODELLED = APB2ENR_AFIOEN | APB2ENR_IOPAEN | APB2ENR_IOPBEN |
                                      APB2ENR_ADC1EN | APB2ENR_ADC2EN | APB2ENR_SPI1EN;
constexpr uint32_t APB1ENR_TIM3EN = 1u << 1;
constexpr uint32_t APB1ENR_TIM4EN = 1u << 2;
constexpr uint32_t APB1ENR_USART3EN = 1u << 18;
constexpr uint32_t APB1ENR_PWREN = 1u << 28;
constexpr uint32_t APB1ENR_MODELLED =
    APB1ENR_TIM3EN | APB1ENR_TIM4EN | APB1ENR_USART3EN | APB1ENR_PWREN;

constexpr uint32_t CIR_CLEAR_BITS = 0x00FF0000u;

// RCC_CSR
constexpr uint32_t CSR_LSION = 1u << 0;
constexpr uint32_t CSR_LSIRDY = 1u << 1;
constexpr uint32_t CSR_RMVF = 1u << 24;
constexpr uint32_t CSR_PINRSTF = 1u << 26;
constexpr uint32_t CSR_PORRSTF = 1u << 27;
constexpr uint32_t CSR_RESET_FLAGS = 0xFCu << 24;

// HPRE codes below 8 mean no division. The table is needed because the steps are not plain powers
// of the code: 11 gives 16, but 12 gives 64, with no divide by 32.
uint32_t ahbDivider(uint32_t hpre) {
  if (hpre < 8) return 1;
  static constexpr uint32_t kDiv[8] = {2, 4, 8, 16, 64, 128, 256, 512};
  return kDiv[hpre - 8];
}

// PPRE codes 0-3 mean no division; 4 to 7 give 2, 4, 8 and 16, as in 1 << (4 - 3) = 2.
uint32_t apbDivider(uint32_t ppre) { return ppre < 4 ? 1 : 1u << (ppre - 3); }

}  // namespace

// Starts in the reset state: HSI on and ready, PLL off, and the pin and power-on reset flags set.
// Scheduler and clock tree are held by reference and must outlive this object.
Rcc::Rcc(Scheduler& scheduler, ClockTree& clocks, FaultSink& faults)
    : Peripheral("RCC", kBase, 0x400, faults),
      scheduler_(scheduler),
      clocks_(clocks),
      cr_(CR_HSION | CR_HSIRDY | CR_HSITRIM_RESET | CR_HSICAL_RESET),
      ahbenr_(AHBENR_RESET),
      csr_(CSR_PINRSTF | CSR_PORRSTF) {
  // Publishes the reset clocks straight away, so other models see valid dividers before firmware
  // touches RCC: 8 MHz SYSCLK, undivided buses and an ADC divider of 2.
  applyClockTree();
}

// Reads the enable bit straight from the register, so a gate opens or closes with the write that
// changes it. A new Gate needs a case here, or it falls through to false and its peripheral stays
// dead.
bool Rcc::enabled(Gate gate) const {
  switch (gate) {
    case Gate::DMA1: return ahbenr_ & AHBENR_DMA1EN;
    case Gate::AFIO: return apb2enr_ & APB2ENR_AFIOEN;
    case Gate::GPIOA: return apb2enr_ & APB2ENR_IOPAEN;
    case Gate::GPIOB: return apb2enr_ & APB2ENR_IOPBEN;
    case Gate::ADC1: return apb2enr_ & APB2ENR_ADC1EN;
    case Gate::ADC2: return apb2enr_ & APB2ENR_ADC2EN;
    case Gate::SPI1: return apb2enr_ & APB2ENR_SPI1EN;
    case Gate::TIM3: return apb1enr_ & APB1ENR_TIM3EN;
    case Gate::TIM4: return apb1enr_ & APB1ENR_TIM4EN;
    case Gate::USART3: return apb1enr_ & APB1ENR_USART3EN;
  }
  return false;
}

uint32_t Rcc::readRegister(uint32_t offset) {
  switch (offset) {
    case RCC_CR: return cr_;
    case RCC_CFGR: return cfgr_;
    case RCC_CIR: return 0;
    // The reset registers read as 0 but have no write case, so a write to them is reported as
    // unmodelled.
    case RCC_APB2RSTR:
    case RCC_APB1RSTR: return 0;
    case RCC_AHBENR: return ahbenr_;
    case RCC_APB2ENR: return apb2enr_;
    case RCC_APB1ENR: return apb1enr_;
    case RCC_BDCR: return 0;
    case RCC_CSR: return csr_;
    default: unmodelled(offset, false, 0, "register"); return 0;
  }
}

void Rcc::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  switch (offset) {
    case RCC_CR: return writeCr(merge(cr_, value, lanes));
    case RCC_CFGR: return writeCfgr(merge(cfgr_, value, lanes));
    case RCC_CIR:
      // No ready interrupt is modelled; writing the flag-clear bits is harmless.
      onlyModelledBits(offset, value, CIR_CLEAR_BITS, "RCC_CIR interrupt enables");
      return;
    case RCC_AHBENR: {
      const uint32_t v = merge(ahbenr_, value, lanes);
      // On a rejected bit the old enables stay in force as a whole, so a clock requested in the
      // same write is not turned on either. The two APB enable registers work the same way.
      if (!onlyModelledBits(offset, v, AHBENR_RESET | AHBENR_DMA1EN, "RCC_AHBENR")) return;
      ahbenr_ = v;
      return;
    }
    case RCC_APB2ENR: {
      const uint32_t v = merge(apb2enr_, value, lanes);
      if (!onlyModelledBits(offset, v, APB2ENR_MODELLED, "RCC_APB2ENR")) return;
      apb2enr_ = v;
      return;
    }
    case RCC_APB1ENR: {
      const uint32_t v = merge(apb1enr_, value, lanes);
      if (!onlyModelledBits(offset, v, APB1ENR_MODELLED, "RCC_APB1ENR")) return;
      apb1enr_ = v;
      return;
    }
    case RCC_CSR: {
      const uint32_t v = merge(csr_, value, lanes);
      if (!onlyModelledBits(offset, v & ~CSR_RESET_FLAGS, CSR_LSION | CSR_LSIRDY, "RCC_CSR"))
        return;
      if (v & CSR_RMVF) csr_ &= ~CSR_RESET_FLAGS;
      const bool on = v & CSR_LSION;
      // Only the off-to-on step starts the oscillator. Writing LSION again while it runs must not
      // restart the start-up delay or drop LSIRDY.
      if (on && !(csr_ & CSR_LSION)) {
        csr_ |= CSR_LSION;
        scheduler_.cancel(lsiEvent_);
        // LSIRDY follows 85 us of simulated time later. Firmware that polls for it needs the
        // scheduler to advance between reads.
        lsiEvent_ = scheduler_.schedule(scheduler_.cyclesAtNanos(scheduler_.nanos() + kLsiStartNs),
                                        [this] { csr_ |= CSR_LSIRDY; });
      } else if (!on) {
        // The pending start-up event has to go as well, or LSIRDY would appear on an oscillator
        // that has been switched off.
        scheduler_.cancel(lsiEvent_);
        csr_ &= ~(CSR_LSION | CSR_LSIRDY);
      }
      return;
    }
    default: return unmodelled(offset, true, value, "register");
  }
}

// Rebuilds CR from the requested bits and from what the hardware would allow, instead of storing
// the value as written. Ready flags are therefore never taken from firmware.
void Rcc::writeCr(uint32_t value) {
  // Only the crystal-related bits are passed, against an allowed mask of 0, so setting one of them
  // rejects the entire write. Other unknown bits are dropped below without a report.
  if (!onlyModelledBits(RCC_CR, value & (CR_HSEON | CR_HSEBYP | CR_CSSON), 0,
                        "RCC_CR HSEON/HSEBYP/CSSON (no crystal is fitted)")) {
    return;
  }
  // Uses SWS, the clock really in use, and not SW, which may ask for a source that was not taken.
  const uint32_t sws = (cfgr_ & CFGR_SWS_MASK) >> CFGR_SWS_SHIFT;
  // HSI cannot stop while it feeds SYSCLK (directly or as the PLL's input), nor the PLL while
  // it is SYSCLK.
  const bool hsiOn = (value & CR_HSION) || sws == SW_HSI || sws == SW_PLL;
  const bool pllOn = (value & CR_PLLON) || sws == SW_PLL;
  const bool pllWasOn = cr_ & CR_PLLON;
  uint32_t cr = (value & CR_HSITRIM_MASK) | CR_HSICAL_RESET;
  if (hsiOn) cr |= CR_HSION | CR_HSIRDY;
  // A PLL that keeps running keeps its lock state, while one just switched on starts without
  // PLLRDY until the lock event fires.
  if (pllOn) cr |= CR_PLLON | (pllWasOn ? cr_ & CR_PLLRDY : 0);
  cr_ = cr;
  // Scheduled only on the off-to-on step, so repeated CR writes during lock do not postpone
  // PLLRDY.
  if (pllOn && !pllWasOn) {
    scheduler_.cancel(pllEvent_);
    pllEvent_ = scheduler_.schedule(scheduler_.cyclesAtNanos(scheduler_.nanos() + kPllLockNs),
                                    [this] { cr_ |= CR_PLLRDY; });
  } else if (!pllOn) {
    // Without this, a PLL switched off during its 200 us lock time would still report ready later.
    scheduler_.cancel(pllEvent_);
  }
}

// Applies prescalers, multiplier and clock switch in one step. Both rejections return before the
// listeners are notified, so a refused write leaves registers and clocks untouched.
void Rcc::writeCfgr(uint32_t value) {
  // SWS is masked out of the check because a read-modify-write of CFGR carries the status bits
  // back, and that is legitimate.
  if (!onlyModelledBits(RCC_CFGR, value & ~CFGR_SWS_MASK, CFGR_WRITABLE,
                        "RCC_CFGR (HSE as PLL source, USB, MCO)")) {
    return;
  }
  const uint32_t sws = (cfgr_ & CFGR_SWS_MASK) >> CFGR_SWS_SHIFT;
  // Only the multiplier is held back; the other fields of the same write still take effect.
  if ((cfgr_ & CFGR_PLLMUL_MASK) != (value & CFGR_PLLMUL_MASK) && (cr_ & CR_PLLON)) {
    // PLLMUL may only be written while the PLL is off.
    value = (value & ~CFGR_PLLMUL_MASK) | (cfgr_ & CFGR_PLLMUL_MASK);
  }
  uint32_t sw = value & CFGR_SW_MASK;
  if (sw == SW_HSE) {
    unmodelled(RCC_CFGR, true, value, "RCC_CFGR SW = HSE (no crystal is fitted)");
    return;
  }
  // Starts from the current source, so a request that cannot be met leaves SYSCLK where it is.
  // Readiness is tested once, during this write, so firmware has to wait for PLLRDY before it
  // selects the PLL.
  uint32_t newSws = sws;
  if (sw == SW_HSI && (cr_ & CR_HSIRDY)) newSws = SW_HSI;
  if (sw == SW_PLL && (cr_ & CR_PLLRDY))
    newSws = SW_PLL;  // a source that is not ready is not taken
  // Listeners get a call on each side of the change. The first must come while the old dividers
  // are still in place, because SysTick samples its count with them; the second lets it go on at
  // the new rate.
  clocks_.notify(true);
  // SW keeps what was requested while SWS shows what was taken, so firmware can poll SWS to learn
  // whether the switch happened.
  cfgr_ = (value & CFGR_WRITABLE) | (newSws << CFGR_SWS_SHIFT);
  applyClockTree();
  clocks_.notify(false);
}

// The PLL input is HSI / 2 = 4 MHz and the factor is code + 2: code 7 gives 36 MHz, code 14 gives
// 64 MHz. The result does not depend on whether the PLL is on.
uint32_t Rcc::pllHz() const {
  uint32_t code = (cfgr_ & CFGR_PLLMUL_MASK) >> CFGR_PLLMUL_SHIFT;
  if (code > 14) code = 14;  // 1110 and 1111 both multiply by 16
  return kHsiHz / 2 * (code + 2);
}

// Derives every clock from cfgr_, so it must run after each change of that register. The switch
// status decides between PLL and HSI; the SW request plays no part.
void Rcc::applyClockTree() {
  const uint32_t sws = (cfgr_ & CFGR_SWS_MASK) >> CFGR_SWS_SHIFT;
  clocks_.sysclkHz = sws == SW_PLL ? pllHz() : kHsiHz;
  clocks_.ahbDiv = ahbDivider((cfgr_ & CFGR_HPRE_MASK) >> CFGR_HPRE_SHIFT);
  clocks_.apb1Div = apbDivider((cfgr_ & CFGR_PPRE1_MASK) >> CFGR_PPRE1_SHIFT);
  clocks_.apb2Div = apbDivider((cfgr_ & CFGR_PPRE2_MASK) >> CFGR_PPRE2_SHIFT);
  // ADCPRE codes 0 to 3 give 2, 4, 6 and 8.
  clocks_.adcDiv = 2 * (((cfgr_ & CFGR_ADCPRE_MASK) >> CFGR_ADCPRE_SHIFT) + 1);
  // The scheduler must be told of the same SYSCLK as the clock tree, since delays in this model
  // are converted from nanoseconds to cycles through it.
  scheduler_.setSysclkHz(clocks_.sysclkHz);
}

}  // namespace tipctl::emu
