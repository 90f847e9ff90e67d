// The virtual MCU's core: clock, events, interrupt dispatch, records, library init, RCC, SysTick,
// NVIC, watchdog, serial port and halting.
#include "mcu/virtual_mcu.h"

#include <algorithm>
#include <bit>

namespace tipctl::sim {

namespace {
constexpr uint64_t kNsPerS = 1'000'000'000ull;
constexpr uint32_t kSysTickMaxReload = 0x00FFFFFFu;
constexpr uint32_t kSysTickDiv8 = 8;
constexpr uint32_t kPllMulMin = 2;
constexpr uint32_t kPllMulMax = 16;
constexpr uint32_t kSysclkMaxHz = 72'000'000;
constexpr uint32_t kPclk1MaxHz = 36'000'000;
constexpr uint32_t kAdcClockMaxHz = 14'000'000;
// Highest SYSCLK for 0 and 1 flash wait states (2 wait states reach the maximum).
constexpr uint32_t kZeroWaitMaxHz = 24'000'000;
constexpr uint32_t kOneWaitMaxHz = 48'000'000;
// Handler runs at one instant after which the same interrupt is still asserted: an interrupt storm.
constexpr uint32_t kStormLimit = 100'000;
// HAL_Delay gives up (a fault) when the tick has not moved for this long.
constexpr uint64_t kStuckTickNs = 1'000'000'000ull;

uint64_t scaledTime(uint64_t startNs, uint64_t count, uint64_t cyclesPerCount, uint64_t clockHz) {
  const unsigned __int128 cycles = static_cast<unsigned __int128>(count) * cyclesPerCount;
  return startNs + static_cast<uint64_t>(cycles * kNsPerS / clockHz);
}
}  // namespace

VirtualMcu::VirtualMcu(ChipSide& world) : world_(world) {
  for (Port port : {Port::A, Port::B}) {
    for (uint8_t i = 0; i < 16; ++i) {
      if (world_.inputLevel(Pin{port, i})) ports_[idx(port)].idr |= static_cast<uint16_t>(1u << i);
    }
  }
}

// ------------------------------------------------------------------------------------- time

uint64_t VirtualMcu::nextEventTime() const {
  const uint64_t queued = queue_.empty() ? world::kNever : queue_.nextTime();
  return std::min({queued, nextDue_, world_.nextInputChange()});
}

void VirtualMcu::setDue(Source source, uint64_t t) {
  due_[source] = t;
  nextDue_ = *std::min_element(due_.begin(), due_.end());
}

void VirtualMcu::fireDueSources() {
  while (nextDue_ <= now_) {
    for (uint8_t s = 0; s < kSources; ++s) {
      if (due_[s] > now_) continue;
      due_[s] = world::kNever;
      fire(static_cast<Source>(s));
    }
    nextDue_ = *std::min_element(due_.begin(), due_.end());
  }
}

void VirtualMcu::fire(Source source) {
  switch (source) {
    case kPreload3: applyComparePreload(3); break;
    case kPreload4: applyComparePreload(4); break;
    case kSysTickDue:
      ++sysTickCount_;
      setPending(exception::kSysTick);
      scheduleSysTick();
      break;
    case kDmaDue: dmaEvent(); break;
    case kTim3Due: timerUpdate(3); break;
    case kTim4Due: timerUpdate(4); break;
    case kSources: break;
  }
}

void VirtualMcu::setNow(uint64_t t) {
  if (t <= now_) return;
  syncAdc(t);
  now_ = t;
  world_.advanceTo(t);
}

void VirtualMcu::advanceTo(uint64_t t) {
  for (;;) {
    const uint64_t next = nextEventTime();
    if (next > t) break;
    setNow(next);
    while (auto change = world_.takeInputChange(now_)) applyInputChange(*change);
    fireDueSources();
    while (!queue_.empty() && queue_.nextTime() <= now_) queue_.pop()();
    dispatchPending();
  }
  setNow(t);
  dispatchPending();
}

void VirtualMcu::setVector(uint8_t exceptionNumber, std::function<void()> action) {
  vectors_[exceptionNumber] = std::move(action);
}

void VirtualMcu::setPending(uint8_t exceptionNumber) { pending_ |= 1ull << exceptionNumber; }

void VirtualMcu::setPrimask(bool masked) {
  primask_ = masked;
  if (!masked) dispatchPending();
}

bool VirtualMcu::levelStillAsserted(uint8_t e) const {
  switch (e) {
    case exception::kExti0: return (extiPending_ & 0x0001u) != 0;
    case exception::kExti1: return (extiPending_ & 0x0002u) != 0;
    case exception::kExti9_5: return (extiPending_ & 0x03E0u) != 0;
    case exception::kDma1Channel1: return dma_.halfFlag || dma_.completeFlag;
    case exception::kTim3: return timers_[3].updateFlag && timers_[3].updateIrq;
    case exception::kTim4: return timers_[4].updateFlag && timers_[4].updateIrq;
    default: return false;
  }
}

void VirtualMcu::dispatchPending() {
  if (primask_ || inHandler_ || dispatchBlocked_ || cpuStalled_) return;
  uint32_t runs = 0;
  while (const uint64_t ready = pending_ & enabled_) {
    const auto e = static_cast<uint8_t>(std::countr_zero(ready));
    pending_ &= ~(1ull << e);
    ++taken_[e];
    if (++runs > kStormLimit)
      fault("interrupt dispatch",
            "exception " + std::to_string(e) + " stays asserted: its handler never clears it");
    inHandler_ = true;
    if (vectors_[e]) vectors_[e]();
    inHandler_ = false;
    if (levelStillAsserted(e)) setPending(e);
  }
}

// ------------------------------------------------------------------------------------- records

void VirtualMcu::log(const std::string& operation, const std::string& instance) {
  calls_.push_back({now_, operation, instance});
}

int VirtualMcu::callIndex(const std::string& operation, const std::string& instance) const {
  for (size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i].operation == operation && (instance.empty() || calls_[i].instance == instance))
      return static_cast<int>(i);
  }
  return -1;
}

void VirtualMcu::injectFailure(const std::string& operation, const std::string& instance) {
  failures_.insert({operation, instance});
}

bool VirtualMcu::shouldFail(const std::string& operation, const std::string& instance) const {
  return failures_.contains({operation, ""}) || failures_.contains({operation, instance});
}

void VirtualMcu::error(const std::string& operation, const std::string& message) {
  errors_.push_back({now_, operation, message});
}

void VirtualMcu::fault(const std::string& operation, const std::string& message) {
  error(operation, message);
  dispatchBlocked_ = true;
  throw FaultUnwind(operation + ": " + message);
}

void VirtualMcu::haltFirmware(const char* file, int line) {
  halt_ = HaltRecord{file ? file : "", line, now_, inHandler_};
  if (inHandler_) dispatchBlocked_ = true;  // the handler never returns, nothing else runs
  while (now_ < deadline_) advanceTo(std::min(nextEventTime(), deadline_));
  throw HaltUnwind("halted at " + halt_->file + ":" + std::to_string(line));
}

// ------------------------------------------------------------------------------------- init, tick

HAL_StatusTypeDef VirtualMcu::halInit() {
  log("HAL_Init");
  prefetch_ = true;
  priorityGroup_ = NVIC_PRIORITYGROUP_4;
  startSysTick(hclkHz_ / 1000u);
  priorities_[exception::kSysTick] = std::make_pair(0u, 0u);
  return HAL_OK;
}

void VirtualMcu::delayMs(uint32_t ms) {
  const uint32_t start = tick_;
  // One more tick than asked, so that at least `ms` whole milliseconds pass.
  const uint32_t wait = ms < UINT32_MAX ? ms + 1u : ms;
  uint32_t lastTick = tick_;
  uint64_t lastTickNs = now_;
  while (tick_ - start < wait) {
    if (primask_ || inHandler_ || dispatchBlocked_ || nextEventTime() == world::kNever ||
        now_ - lastTickNs > kStuckTickNs)
      fault("HAL_Delay", "would never return: the 1 ms tick does not advance");
    advanceTo(nextEventTime());
    if (tick_ != lastTick) {
      lastTick = tick_;
      lastTickNs = now_;
    }
  }
}

uint32_t VirtualMcu::sysTickConfig(uint32_t ticks) {
  log("HAL_SYSTICK_Config");
  return startSysTick(ticks);
}

uint32_t VirtualMcu::startSysTick(uint32_t ticks) {
  if (ticks == 0 || ticks - 1u > kSysTickMaxReload) return 1;
  sysTickReload_ = ticks - 1u;
  sysTickHclk_ = true;
  sysTickRunning_ = true;
  enabled_ |= 1ull << exception::kSysTick;
  sysTickStartNs_ = now_;
  sysTickCount_ = 0;
  scheduleSysTick();
  return 0;
}

void VirtualMcu::sysTickClockSource(uint32_t source) {
  log("HAL_SYSTICK_CLKSourceConfig");
  sysTickHclk_ = source == SYSTICK_CLKSOURCE_HCLK;
  if (!sysTickRunning_) return;
  sysTickStartNs_ = now_;
  sysTickCount_ = 0;
  scheduleSysTick();
}

uint64_t VirtualMcu::sysTickPeriodNs() const {
  if (!sysTickRunning_) return 0;
  const uint64_t cycles = (uint64_t{sysTickReload_} + 1u) * (sysTickHclk_ ? 1u : kSysTickDiv8);
  return scaledTime(0, 1, cycles, hclkHz_);
}

void VirtualMcu::scheduleSysTick() {
  const uint64_t cycles = (uint64_t{sysTickReload_} + 1u) * (sysTickHclk_ ? 1u : kSysTickDiv8);
  setDue(kSysTickDue, scaledTime(sysTickStartNs_, sysTickCount_ + 1, cycles, hclkHz_));
}

// ------------------------------------------------------------------------------------- RCC

HAL_StatusTypeDef VirtualMcu::rccOscConfig(const RCC_OscInitTypeDef& osc) {
  log("HAL_RCC_OscConfig");
  if (shouldFail("HAL_RCC_OscConfig")) return HAL_ERROR;
  osc_ = osc;
  if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSE) && osc.HSEState == RCC_HSE_ON) {
    error("HAL_RCC_OscConfig", "the station has no external crystal: HSE never becomes ready");
    return HAL_TIMEOUT;
  }
  if (osc.PLL.PLLState == RCC_PLL_ON) {
    if (osc.PLL.PLLSource != RCC_PLLSOURCE_HSI_DIV2) {
      error("HAL_RCC_OscConfig", "PLL source must be HSI/2 on this board");
      return HAL_ERROR;
    }
    if (osc.PLL.PLLMUL < kPllMulMin || osc.PLL.PLLMUL > kPllMulMax ||
        (kHsiHz / 2u) * osc.PLL.PLLMUL > kSysclkMaxHz) {
      error("HAL_RCC_OscConfig", "PLL multiplier out of range");
      return HAL_ERROR;
    }
    pllHz_ = (kHsiHz / 2u) * osc.PLL.PLLMUL;
  } else if (osc.PLL.PLLState == RCC_PLL_OFF) {
    pllHz_ = 0;
  }
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::rccClockConfig(const RCC_ClkInitTypeDef& clk, uint32_t latency) {
  log("HAL_RCC_ClockConfig");
  if (shouldFail("HAL_RCC_ClockConfig")) return HAL_ERROR;
  uint32_t sysclk = sysclkHz_;
  if (clk.ClockType & RCC_CLOCKTYPE_SYSCLK) {
    if (clk.SYSCLKSource == RCC_SYSCLKSOURCE_PLLCLK) {
      if (pllHz_ == 0) {
        error("HAL_RCC_ClockConfig", "PLL selected as system clock while it is off");
        return HAL_ERROR;
      }
      sysclk = pllHz_;
    } else if (clk.SYSCLKSource == RCC_SYSCLKSOURCE_HSI) {
      sysclk = kHsiHz;
    } else {
      error("HAL_RCC_ClockConfig", "system clock source not available on this board");
      return HAL_ERROR;
    }
  }
  const uint32_t needed = sysclk <= kZeroWaitMaxHz ? 0u : sysclk <= kOneWaitMaxHz ? 1u : 2u;
  if (latency < needed) {
    error("HAL_RCC_ClockConfig", "too few flash wait states for the system clock");
    return HAL_ERROR;
  }
  const uint32_t ahb = (clk.ClockType & RCC_CLOCKTYPE_HCLK) ? clk.AHBCLKDivider : clk_.AHBCLKDivider;
  const uint32_t apb1 = (clk.ClockType & RCC_CLOCKTYPE_PCLK1) ? clk.APB1CLKDivider : apb1Divider_;
  const uint32_t apb2 = (clk.ClockType & RCC_CLOCKTYPE_PCLK2) ? clk.APB2CLKDivider : clk_.APB2CLKDivider;
  const uint32_t hclk = sysclk / std::max(ahb, 1u);
  if (hclk / std::max(apb1, 1u) > kPclk1MaxHz) {
    error("HAL_RCC_ClockConfig", "APB1 clock above 36 MHz");
    return HAL_ERROR;
  }
  clk_ = clk;
  clk_.AHBCLKDivider = std::max(ahb, 1u);
  clk_.APB2CLKDivider = std::max(apb2, 1u);
  apb1Divider_ = std::max(apb1, 1u);
  flashLatency_ = latency;
  sysclkHz_ = sysclk;
  const uint32_t oldHclk = hclkHz_;
  recomputeBusClocks();
  // SysTick counts HCLK: a new HCLK changes its period from now on.
  if (sysTickRunning_ && hclkHz_ != oldHclk) {
    sysTickStartNs_ = now_;
    sysTickCount_ = 0;
    scheduleSysTick();
  }
  return HAL_OK;
}

void VirtualMcu::recomputeBusClocks() {
  hclkHz_ = sysclkHz_ / std::max(clk_.AHBCLKDivider, 1u);
  pclk1Hz_ = hclkHz_ / apb1Divider_;
  pclk2Hz_ = hclkHz_ / std::max(clk_.APB2CLKDivider, 1u);
  adcClkHz_ = pclk2Hz_ / adcPrescaler_;
}

HAL_StatusTypeDef VirtualMcu::rccPeriphClkConfig(const RCC_PeriphCLKInitTypeDef& periph) {
  log("HAL_RCCEx_PeriphCLKConfig");
  if (shouldFail("HAL_RCCEx_PeriphCLKConfig")) return HAL_ERROR;
  if (periph.PeriphClockSelection & RCC_PERIPHCLK_ADC) {
    const uint32_t div = periph.AdcClockSelection;
    if (div != RCC_ADCPCLK2_DIV2 && div != RCC_ADCPCLK2_DIV4 && div != RCC_ADCPCLK2_DIV6 &&
        div != RCC_ADCPCLK2_DIV8) {
      error("HAL_RCCEx_PeriphCLKConfig", "ADC prescaler must be 2, 4, 6 or 8");
      return HAL_ERROR;
    }
    if (pclk2Hz_ / div > kAdcClockMaxHz) {
      error("HAL_RCCEx_PeriphCLKConfig", "ADC clock above 14 MHz");
      return HAL_ERROR;
    }
    adcPrescaler_ = div;
    recomputeBusClocks();
  }
  return HAL_OK;
}

uint32_t VirtualMcu::timerClockHz() const {
  // APB1 timers run at twice PCLK1 whenever the APB1 divider is not 1.
  return apb1Divider_ == 1 ? pclk1Hz_ : pclk1Hz_ * 2u;
}

void VirtualMcu::enableClock(RCC_Peripheral peripheral) {
  static constexpr const char* kNames[] = {"AFIO", "GPIOA", "GPIOB", "DMA1",  "ADC1",
                                           "ADC2", "SPI1",  "TIM3",  "TIM4", "USART3"};
  log("HAL_RCC_PeriphClockEnable", peripheral < std::size(kNames) ? kNames[peripheral] : "?");
  clocks_ |= 1u << peripheral;
}

void VirtualMcu::remapSwjNoJtag() {
  log("HAL_AFIO_RemapSWJ_NoJTAG");
  if (!clockEnabled(RCC_PERIPH_AFIO)) {
    error("HAL_AFIO_RemapSWJ_NoJTAG", "AFIO written with its clock off");
    return;
  }
  swjNoJtag_ = true;
}

// ------------------------------------------------------------------------------------- NVIC

void VirtualMcu::nvicSetPriority(IRQn_Type irq, uint32_t preempt, uint32_t sub) {
  log("HAL_NVIC_SetPriority", std::to_string(static_cast<int>(irq)));
  priorities_[exception::of(irq)] = std::make_pair(preempt, sub);
}

void VirtualMcu::nvicEnable(IRQn_Type irq) {
  log("HAL_NVIC_EnableIRQ", std::to_string(static_cast<int>(irq)));
  if (static_cast<int>(irq) < 0) {
    error("HAL_NVIC_EnableIRQ", "system exceptions are not enabled through the NVIC");
    return;
  }
  enabled_ |= 1ull << exception::of(irq);
  dispatchPending();
}

std::optional<std::pair<uint32_t, uint32_t>> VirtualMcu::priority(uint8_t e) const {
  return priorities_[e];
}

// ------------------------------------------------------------------------------------- IWDG, UART

HAL_StatusTypeDef VirtualMcu::iwdgInit(const IWDG_InitTypeDef& init) {
  log("HAL_IWDG_Init");
  if (shouldFail("HAL_IWDG_Init")) return HAL_ERROR;
  iwdg_ = init;
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::uartInit(const UART_InitTypeDef& init) {
  log("HAL_UART_Init", "USART3");
  if (shouldFail("HAL_UART_Init")) return HAL_ERROR;
  if (!clockEnabled(RCC_PERIPH_USART3)) {
    error("HAL_UART_Init", "USART3 configured with its clock off");
    return HAL_ERROR;
  }
  uart_ = init;
  return HAL_OK;
}

}  // namespace tipctl::sim
