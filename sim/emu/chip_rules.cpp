// Limits of the STM32F103 (RM0008 and the STM32F103x8 datasheet) checked on the models' state.
#include "chip_rules.h"

#include <cstdio>

namespace tipctl::emu {
namespace {

// Tests the modelled chip against limits its registers don't enforce, and halts the machine with a
// report through refuse when one is broken. afterClockChange runs the tests that depend on the
// clock tree, while afterWrite picks tests by the address written. on_, onSince_ and calibrating_
// hold what checkAdc saw last, so powering up and starting a calibration show as changes between
// two calls. Writes to an ADC's CR1 or CR2 must therefore reach afterWrite in order.
constexpr uint32_t ADC_CR1 = 0x04;
constexpr uint32_t ADC_CR2 = 0x08;
constexpr uint32_t CR1_DUALMOD_MASK = 0xFu << 16;
constexpr uint32_t CR2_ADON = 1u << 0;
constexpr uint32_t CR2_CAL = 1u << 2;
constexpr uint32_t CR2_EXTTRIG = 1u << 20;
constexpr uint32_t CR2_SWSTART = 1u << 22;
constexpr uint32_t kFlashAcr = 0x40022000u;
constexpr uint32_t kAfioMapr = 0x40010004u;
constexpr uint32_t kSwjAllDebugOff = 0b100;
constexpr uint32_t kCalibrationAfterOnAdcClocks = 2;

std::string mhz(double hz) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g MHz", hz / 1e6);
  return buf;
}

}  // namespace

ChipRules::ChipRules(Machine& machine, const FlashInterface& flash, const Afio& afio, Adc& adc1,
                     Adc& adc2)
    : machine_(machine), flash_(flash), afio_(afio), adcs_{&adc1, &adc2} {}

void ChipRules::refuse(const std::string& text) { machine_.haltWith(HaltKind::Refused, text); }

void ChipRules::afterClockChange() {
  checkFlashLatency();
  const ClockTree& c = machine_.clocks();
  // PCLK1 is SYSCLK over both prescalers: 72 MHz with HPRE 1 and PPRE1 2 gives exactly 36 MHz,
  // which passes because only a higher clock is refused.
  const double apb1 = static_cast<double>(c.sysclkHz) / c.pclk1Cycles();
  if (apb1 > kMaxApb1Hz) refuse("APB1 at " + mhz(apb1) + ", above its 36 MHz (RCC_CFGR PPRE1)");
  checkAdcClock();
}

void ChipRules::checkFlashLatency() {
  const uint32_t sysclk = machine_.clocks().sysclkHz;
  const uint32_t waitStates = flash_.latency();
  // The bound is inclusive: 72 MHz with 2 wait states meets 24 * 3 = 72 and passes; with 1 it
  // exceeds 48 and is refused.
  if (sysclk > kHzPerWaitState * (waitStates + 1)) {
    refuse("SYSCLK at " + mhz(sysclk) + " with FLASH_ACR LATENCY = " + std::to_string(waitStates) +
           " wait states, good up to " + mhz(kHzPerWaitState * (waitStates + 1)) +
           ": the flash must be slowed before the clock is raised");
  }
}

void ChipRules::checkAdcClock() {
  const ClockTree& c = machine_.clocks();
  const double adcHz = static_cast<double>(c.sysclkHz) / c.adcCycles();
  for (int i = 0; i < 2; ++i) {
    // 72 MHz with PCLK2 undivided and ADCPRE 4 gives 18 MHz, which is refused only while an ADC is
    // on.
    if (on_[i] && adcHz > kMaxAdcHz) {
      refuse("ADC" + std::to_string(i + 1) + " powered with its clock at " + mhz(adcHz) +
             ", above 14 MHz (RCC_CFGR ADCPRE)");
      return;
    }
  }
}

void ChipRules::checkAdc(int i) {
  Adc& adc = *adcs_[i];
  const uint32_t cr2 = adc.readRegister(ADC_CR2);
  const bool on = cr2 & CR2_ADON;
  const Cycles now = machine_.scheduler().now();
  // Only the change from off to on stamps the time, so ADON and CAL first set by one write are 0
  // cycles apart and refused.
  if (on && !on_[i]) onSince_[i] = now;
  on_[i] = on;
  checkAdcClock();
  const bool calibrating = cr2 & CR2_CAL;
  const Cycles twoClocks = kCalibrationAfterOnAdcClocks * machine_.clocks().adcCycles();
  if (calibrating && !calibrating_[i] && now - onSince_[i] < twoClocks) {
    refuse("ADC" + std::to_string(i + 1) + " calibration started " +
           std::to_string(now - onSince_[i]) +
           " cycles after ADON; it needs the ADC on for two ADC clocks (" +
           std::to_string(twoClocks) + " cycles)");
  }
  // Kept so that a later write while CAL is still set isn't taken for a new start.
  calibrating_[i] = calibrating;
}

void ChipRules::afterWrite(uint32_t address, uint32_t value) {
  if (address == kFlashAcr) return checkFlashLatency();
  if (address == kAfioMapr) {
    if (afio_.swjConfig() == kSwjAllDebugOff) {
      refuse(
          "AFIO_MAPR SWJ_CFG = 100 turns the serial-wire debug port off: the board could be "
          "flashed again only by connecting under reset");
    }
    return;
  }
  for (int i = 0; i < 2; ++i) {
    const uint32_t base = i == 0 ? Adc::kAdc1Base : Adc::kAdc2Base;
    if (address != base + ADC_CR2 && address != base + ADC_CR1) continue;
    checkAdc(i);
    const bool dual = adcs_[0]->readRegister(ADC_CR1) & CR1_DUALMOD_MASK;
    // SWSTART is taken from the value written, because the hardware clears the bit once conversion
    // starts.
    if (i == 0 && address == base + ADC_CR2 && dual && (value & CR2_SWSTART) &&
        !(adcs_[1]->readRegister(ADC_CR2) & CR2_EXTTRIG)) {
      refuse(
          "ADC1 started dual-mode conversions with ADC2's external trigger off (ADC2_CR2 EXTTRIG): "
          "ADC2 would not convert");
    }
  }
}

}  // namespace tipctl::emu
