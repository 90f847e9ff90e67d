// TIM3 (time base with update interrupt) and TIM4 (PWM on channel 3, the heater gate).
//
// The PWM output is not simulated edge by edge: while the counter runs, its value follows from the
// time at which it was zero, and the world gets the waveform in closed form. Compare values are
// preloaded, as the PWM channel set-up leaves them: a new value takes effect at the next counter
// overflow.
#include <cmath>

#include "mcu/virtual_mcu.h"

namespace tipctl::sim {

namespace {
constexpr uint32_t kMaxCounter = 0xFFFFu;
constexpr uint64_t kNsPerS = 1'000'000'000ull;

// The library numbers its channels 0, 4, 8 and 12, so dividing by the second one's value gives 0
// to 3. Pass the channel through validChannel first where it comes from a caller, or the index may
// leave the arrays.
size_t channelIndex(uint32_t channel) { return channel / TIM_CHANNEL_2; }
bool validChannel(uint32_t channel) {
  return channel == TIM_CHANNEL_1 || channel == TIM_CHANNEL_2 || channel == TIM_CHANNEL_3 ||
         channel == TIM_CHANNEL_4;
}
uint8_t timerException(int tim) { return tim == 3 ? exception::kTim3 : exception::kTim4; }
}  // namespace

bool VirtualMcu::timerClockOk(int tim, const char* operation) {
  const bool on = tim == 3 ? clockEnabled(RCC_PERIPH_TIM3) : clockEnabled(RCC_PERIPH_TIM4);
  if (!on) error(operation, timName(tim) + " configured with its clock off");
  return on;
}

HAL_StatusTypeDef VirtualMcu::timBaseInit(int tim, const TIM_Base_InitTypeDef& init) {
  log("HAL_TIM_Base_Init", timName(tim));
  // The failure and clock checks stand before any write, so a call that returns HAL_ERROR leaves
  // the timer's earlier set-up in force.
  if (shouldFail("HAL_TIM_Base_Init", timName(tim))) return HAL_ERROR;
  if (!timerClockOk(tim, "HAL_TIM_Base_Init")) return HAL_ERROR;
  // Both fields are register values, one less than the divisor or count they give, so 0xFFFF is
  // accepted and means 65,536.
  if (init.Prescaler > kMaxCounter || init.Period > kMaxCounter ||
      init.CounterMode != TIM_COUNTERMODE_UP) {
    error("HAL_TIM_Base_Init", timName(tim) + ": prescaler/period beyond 16 bits or not counting up");
    return HAL_ERROR;
  }
  timers_[tim].init = init;
  timers_[tim].baseInit = true;
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::timClockSource(int tim, const TIM_ClockConfigTypeDef& conf) {
  log("HAL_TIM_ConfigClockSource", timName(tim));
  if (shouldFail("HAL_TIM_ConfigClockSource", timName(tim))) return HAL_ERROR;
  if (conf.ClockSource != TIM_CLOCKSOURCE_INTERNAL) {
    error("HAL_TIM_ConfigClockSource", "only the internal clock is wired on this board");
    return HAL_ERROR;
  }
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::timPwmInit(int tim, const TIM_Base_InitTypeDef& init) {
  log("HAL_TIM_PWM_Init", timName(tim));
  if (shouldFail("HAL_TIM_PWM_Init", timName(tim))) return HAL_ERROR;
  if (!timerClockOk(tim, "HAL_TIM_PWM_Init")) return HAL_ERROR;
  timers_[tim].init = init;
  timers_[tim].baseInit = true;
  timers_[tim].pwmInit = true;
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::timPwmConfigChannel(int tim, const TIM_OC_InitTypeDef& oc,
                                                  uint32_t channel) {
  log("HAL_TIM_PWM_ConfigChannel", timName(tim));
  if (shouldFail("HAL_TIM_PWM_ConfigChannel", timName(tim))) return HAL_ERROR;
  Timer& t = timers_[tim];
  if (!t.pwmInit || !validChannel(channel)) {
    error("HAL_TIM_PWM_ConfigChannel", timName(tim) + ": not a PWM timer or no such channel");
    return HAL_ERROR;
  }
  if (oc.OCMode != TIM_OCMODE_PWM1 && oc.OCMode != TIM_OCMODE_PWM2) {
    error("HAL_TIM_PWM_ConfigChannel", timName(tim) + ": output mode is not a PWM mode");
    return HAL_ERROR;
  }
  const size_t i = channelIndex(channel);
  t.oc[i] = oc;
  t.channelConfigured[i] = true;
  // Active and preloaded values are set together, so the initial pulse holds at once instead of at
  // the next overflow. Later changes through timSetCompare touch the preload alone.
  t.compare[i] = t.comparePreload[i] = oc.Pulse;
  refreshHeater();
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::timMasterConfig(int tim, const TIM_MasterConfigTypeDef&) {
  log("HAL_TIMEx_MasterConfigSynchronization", timName(tim));
  if (shouldFail("HAL_TIMEx_MasterConfigSynchronization", timName(tim))) return HAL_ERROR;
  return HAL_OK;
}

// Length of one count. A prescaler of 71 on a 72 MHz timer clock divides by 72 and gives 1000 ns;
// with a period of 999, timPeriodNs then gives 1,000,000 ns.
double VirtualMcu::timTickNs(int tim) const {
  return (static_cast<double>(timers_[tim].init.Prescaler) + 1.0) * 1e9 /
         static_cast<double>(timerClockHz());
}

double VirtualMcu::timPeriodNs(int tim) const {
  return timTickNs(tim) * (static_cast<double>(timers_[tim].init.Period) + 1.0);
}

// Counts since the origin, not reduced to one period while the timer runs, so callers divide by
// the period to find overflows. The timer number comes from the element's position, so t must be
// an element of timers_ and not a copy.
double VirtualMcu::timCounts(const Timer& t, double atNs) const {
  if (!t.running) return t.heldCounts;
  const int tim = static_cast<int>(&t - timers_.data());
  return (atNs - t.originNs) / timTickNs(tim);
}

HAL_StatusTypeDef VirtualMcu::timBaseStartIt(int tim) {
  log("HAL_TIM_Base_Start_IT", timName(tim));
  if (shouldFail("HAL_TIM_Base_Start_IT", timName(tim))) return HAL_ERROR;
  Timer& t = timers_[tim];
  if (!t.baseInit) {
    error("HAL_TIM_Base_Start_IT", timName(tim) + " is not initialised");
    return HAL_ERROR;
  }
  t.running = true;
  t.updateIrq = true;
  t.startNs = now_;
  t.originNs = static_cast<double>(now_);
  // The update count restarts with startNs, since scheduleTimerUpdate measures from that pair.
  t.updates = 0;
  scheduleTimerUpdate(tim);
  return HAL_OK;
}

void VirtualMcu::scheduleTimerUpdate(int tim) {
  Timer& t = timers_[tim];
  // Whole-number arithmetic from the start time keeps updates from drifting. Prescaler 71 and
  // period 999 make 72,000 cycles; at 72 MHz with two updates done, the next falls 3,000,000 ns
  // after startNs.
  const uint64_t cycles = (uint64_t{t.init.Prescaler} + 1u) * (uint64_t{t.init.Period} + 1u);
  const unsigned __int128 span =
      static_cast<unsigned __int128>(t.updates + 1) * cycles * kNsPerS / timerClockHz();
  setDue(tim == 3 ? kTim3Due : kTim4Due, t.startNs + static_cast<uint64_t>(span));
}

void VirtualMcu::timerUpdate(int tim) {
  Timer& timer = timers_[tim];
  if (!timer.running) return;
  // Count first, then schedule: scheduleTimerUpdate aims at updates + 1, so the other order would
  // set the same instant again.
  ++timer.updates;
  timer.updateFlag = true;
  if (timer.updateIrq) setPending(timerException(tim));
  scheduleTimerUpdate(tim);
}

bool VirtualMcu::timTakeUpdate(int tim) {
  Timer& t = timers_[tim];
  if (!(t.updateFlag && t.updateIrq)) return false;
  // Clearing the flag makes a second call return false until the next update. Updates that come
  // before the flag is taken merge into one, as it holds no count.
  t.updateFlag = false;
  return true;
}

HAL_StatusTypeDef VirtualMcu::timPwmStart(int tim, uint32_t channel) {
  Timer& t = timers_[tim];
  if (!t.pwmInit || !validChannel(channel) || !t.channelConfigured[channelIndex(channel)]) {
    error("HAL_TIM_PWM_Start", timName(tim) + ": channel is not set up for PWM");
    return HAL_ERROR;
  }
  t.channelOn[channelIndex(channel)] = true;
  if (!t.running) {
    t.running = true;
    // Places the origin in the past so that the counter goes on from where it stopped. Holding 250
    // counts of 1000 ns, the origin lies 250,000 ns before now and timCounts reads 250 at once.
    t.originNs = static_cast<double>(now_) - t.heldCounts * timTickNs(tim);
    t.preloadUpdateScheduled = false;
    // A compare value written while the counter stood still had no overflow to wait for, so its
    // transfer is scheduled now.
    if (t.comparePreload != t.compare) scheduleComparePreload(tim);
  }
  refreshHeater();
  return HAL_OK;
}

HAL_StatusTypeDef VirtualMcu::timPwmStop(int tim, uint32_t channel) {
  Timer& t = timers_[tim];
  if (!t.pwmInit || !validChannel(channel)) {
    error("HAL_TIM_PWM_Stop", timName(tim) + ": not a PWM timer or no such channel");
    return HAL_ERROR;
  }
  t.channelOn[channelIndex(channel)] = false;
  // The channels share one counter, so it may stop only when the last of them is off.
  const bool anyOn = t.channelOn[0] || t.channelOn[1] || t.channelOn[2] || t.channelOn[3];
  if (t.running && !anyOn) {
    // The counter stops where it is and resumes from there at the next start.
    const double periodCounts = static_cast<double>(t.init.Period) + 1.0;
    const double counts = timCounts(t, static_cast<double>(now_));
    // Keeps the position within the period: 2250 counts with a period of 1000 leave 250. It is
    // read before running is cleared, because timCounts would otherwise return the old held value.
    t.heldCounts = counts - std::floor(counts / periodCounts) * periodCounts;
    t.running = false;
    t.preloadUpdateScheduled = false;
    // Withdraws the pending transfer, whose time was worked out from an origin that no longer
    // applies after a stop.
    setDue(tim == 3 ? kPreload3 : kPreload4, world::kNever);
  }
  refreshHeater();
  return HAL_OK;
}

void VirtualMcu::timSetCompare(int tim, uint32_t channel, uint32_t compare) {
  if (!validChannel(channel)) {
    error("HAL_TIM_SetCompare", "no such channel");
    return;
  }
  Timer& t = timers_[tim];
  t.comparePreload[channelIndex(channel)] = compare;
  if (t.running) scheduleComparePreload(tim);
}

void VirtualMcu::scheduleComparePreload(int tim) {
  Timer& t = timers_[tim];
  // Writes within one period share one transfer. The values are read when it happens, so the last
  // one written wins.
  if (t.preloadUpdateScheduled) return;
  t.preloadUpdateScheduled = true;
  const double periodCounts = static_cast<double>(t.init.Period) + 1.0;
  const double counts = timCounts(t, static_cast<double>(now_));
  // Number of the first overflow after now: 2250 counts with a period of 1000 give 3, and exactly
  // 2000 also give 3, not the overflow happening at this instant.
  const double overflows = std::floor(counts / periodCounts) + 1.0;
  const double at = t.originNs + overflows * periodCounts * timTickNs(tim);
  // Rounded up to a whole nanosecond so that the transfer does not come before the overflow.
  setDue(tim == 3 ? kPreload3 : kPreload4, static_cast<uint64_t>(std::ceil(at)));
}

void VirtualMcu::applyComparePreload(int tim) {
  Timer& timer = timers_[tim];
  timer.preloadUpdateScheduled = false;
  if (!timer.running) return;
  // Takes over the whole array, so new values for several channels take effect at the same
  // overflow.
  timer.compare = timer.comparePreload;
  refreshHeater();
}

uint32_t VirtualMcu::timCompare(int tim, uint32_t channel) const {
  return timers_[tim].compare[channelIndex(channel)];
}

bool VirtualMcu::timChannelRunning(int tim, uint32_t channel) const {
  return timers_[tim].running && timers_[tim].channelOn[channelIndex(channel)];
}

}  // namespace tipctl::sim
