// SysTick periods and the library delay.
#include "mcu/mcu_sys_tick.h"

namespace tipctl::sim {

namespace {
constexpr uint64_t kNsPerS = 1'000'000'000ull;
constexpr uint32_t kMaxReload = 0x00FFFFFFu;
constexpr uint32_t kDiv8 = 8;
// HAL_Delay gives up (a fault) when the tick has not moved for this long.
constexpr uint64_t kStuckTickNs = 1'000'000'000ull;

// The product runs in 128 bits because cycles times 1e9 can pass 64 bits. Dividing last drops only
// the fraction of a nanosecond: 9000 cycles at 72 MHz give 125000 ns.
uint64_t scaledTime(uint64_t startNs, uint64_t count, uint64_t cyclesPerCount, uint64_t clockHz) {
  const unsigned __int128 cycles = static_cast<unsigned __int128>(count) * cyclesPerCount;
  return startNs + static_cast<uint64_t>(cycles * kNsPerS / clockHz);
}
}  // namespace

SysTick::SysTick(McuCore& core, const Rcc& rcc) : core_(core), rcc_(rcc) {
  // Runs at each period's end. The count goes up first, so that scheduleNext works from the period
  // just finished.
  core_.onDue(McuCore::DueSlot::kSysTick, [this] {
    ++count_;
    core_.setPending(exception::kSysTick);
    scheduleNext();
  });
}

uint32_t SysTick::config(uint32_t ticks) {
  core_.log("HAL_SYSTICK_Config");
  return start(ticks);
}

uint32_t SysTick::start(uint32_t ticks) {
  // A refused value returns before anything changes, so a running counter keeps its period. The
  // largest accepted is 0x01000000 ticks.
  if (ticks == 0 || ticks - 1u > kMaxReload) return 1;
  reload_ = ticks - 1u;
  fromHclk_ = true;
  running_ = true;
  core_.enable(exception::kSysTick);
  restartPeriod();
  return 0;
}

// Any source other than SYSTICK_CLKSOURCE_HCLK counts as HCLK/8. A later start() goes back to
// HCLK.
void SysTick::clockSource(uint32_t source) {
  core_.log("HAL_SYSTICK_CLKSourceConfig");
  fromHclk_ = source == SYSTICK_CLKSOURCE_HCLK;
  if (running_) restartPeriod();
}

// The zero count makes scheduleNext rebuild steps_ from the new start even when the rate is
// unchanged.
void SysTick::restartPeriod() {
  startNs_ = core_.now();
  count_ = 0;
  scheduleNext();
}

uint64_t SysTick::periodNs() const {
  if (!running_) return 0;
  const uint64_t cycles = (uint64_t{reload_} + 1u) * (fromHclk_ ? 1u : kDiv8);
  return scaledTime(0, 1, cycles, rcc_.hclkHz());
}

void SysTick::scheduleNext() {
  const uint64_t cycles = (uint64_t{reload_} + 1u) * (fromHclk_ ? 1u : kDiv8);
  if (!steps_.sameAs(cycles, rcc_.hclkHz()) || count_ == 0)
    steps_ = ExactSteps(startNs_, cycles, rcc_.hclkHz(), count_);
  core_.setDue(McuCore::DueSlot::kSysTick, steps_.next());
}

// The unsigned difference survives the tick's wrap: from 0xFFFFFFFE to 1 is 3 ticks. Events other
// than the tick also end an advance, hence the loop.
void SysTick::delayMs(uint32_t ms) {
  const uint32_t first = tick_;
  // One more tick than asked, so that at least `ms` whole milliseconds pass.
  const uint32_t wait = ms < UINT32_MAX ? ms + 1u : ms;
  uint32_t lastTick = tick_;
  uint64_t lastTickNs = core_.now();
  while (tick_ - first < wait) {
    if (!core_.canWaitForInterrupts() || core_.nextEventTime() == world::kNever ||
        core_.now() - lastTickNs > kStuckTickNs)
      core_.fault("HAL_Delay", "would never return: the 1 ms tick does not advance");
    core_.advanceTo(core_.nextEventTime());
    if (tick_ != lastTick) {
      lastTick = tick_;
      lastTickNs = core_.now();
    }
  }
}

}  // namespace tipctl::sim
