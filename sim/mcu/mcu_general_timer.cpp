// Time base, update interrupt and PWM channels of TIM3 and TIM4.
#include "mcu/mcu_general_timer.h"

#include <cmath>

namespace tipctl::sim {

namespace {
// Both registers hold the count minus one, so 0xFFFF stands for 65536.
constexpr uint32_t kMaxCounter = 0xFFFFu;

// HAL numbers the channels 0, 4, 8 and 12, so dividing by the second gives the array index 0 to 3.
size_t channelIndex(uint32_t channel) { return channel / TIM_CHANNEL_2; }
// Has to pass before a channel is used as an index: TIM_CHANNEL_ALL (0x3C), for instance, would
// give 15 in arrays of four.
bool validChannel(uint32_t channel) {
  return channel == TIM_CHANNEL_1 || channel == TIM_CHANNEL_2 || channel == TIM_CHANNEL_3 ||
         channel == TIM_CHANNEL_4;
}
}  // namespace

// Any number other than 3 selects the slots and exception of TIM4. The callbacks hold `this`, so
// the timer must stay at its address, which the deleted copy operations help to ensure. The level
// check keeps the interrupt asserted until takeUpdate() clears the flag.
GeneralTimer::GeneralTimer(McuCore& core, const Rcc& rcc, int number)
    : core_(core),
      rcc_(rcc),
      number_(number),
      updateSlot_(number == 3 ? McuCore::DueSlot::kTim3 : McuCore::DueSlot::kTim4),
      preloadSlot_(number == 3 ? McuCore::DueSlot::kPreload3 : McuCore::DueSlot::kPreload4),
      exception_(number == 3 ? exception::kTim3 : exception::kTim4) {
  core_.onDue(updateSlot_, [this] { update(); });
  core_.onDue(preloadSlot_, [this] { applyComparePreload(); });
  core_.onLevelCheck(exception_, [this] { return updateFlag_ && updateIrq_; });
}

bool GeneralTimer::clockOk(const char* operation) {
  const bool on = rcc_.clockEnabled(number_ == 3 ? RCC_PERIPH_TIM3 : RCC_PERIPH_TIM4);
  if (!on) core_.error(operation, name() + " configured with its clock off");
  return on;
}

HAL_StatusTypeDef GeneralTimer::baseInit(const TIM_Base_InitTypeDef& init) {
  core_.log("HAL_TIM_Base_Init", name());
  if (core_.shouldFail("HAL_TIM_Base_Init", name())) return HAL_ERROR;
  if (!clockOk("HAL_TIM_Base_Init")) return HAL_ERROR;
  // Checked before init_ is written, so a refused set-up leaves the earlier one in force.
  if (init.Prescaler > kMaxCounter || init.Period > kMaxCounter ||
      init.CounterMode != TIM_COUNTERMODE_UP) {
    core_.error("HAL_TIM_Base_Init",
                name() + ": prescaler/period beyond 16 bits or not counting up");
    return HAL_ERROR;
  }
  init_ = init;
  baseInit_ = true;
  return HAL_OK;
}

HAL_StatusTypeDef GeneralTimer::clockSource(const TIM_ClockConfigTypeDef& conf) {
  core_.log("HAL_TIM_ConfigClockSource", name());
  if (core_.shouldFail("HAL_TIM_ConfigClockSource", name())) return HAL_ERROR;
  if (conf.ClockSource != TIM_CLOCKSOURCE_INTERNAL) {
    core_.error("HAL_TIM_ConfigClockSource", "only the internal clock is wired on this board");
    return HAL_ERROR;
  }
  return HAL_OK;
}

HAL_StatusTypeDef GeneralTimer::pwmInit(const TIM_Base_InitTypeDef& init) {
  core_.log("HAL_TIM_PWM_Init", name());
  if (core_.shouldFail("HAL_TIM_PWM_Init", name())) return HAL_ERROR;
  if (!clockOk("HAL_TIM_PWM_Init")) return HAL_ERROR;
  init_ = init;
  baseInit_ = true;
  // Opens pwmConfigChannel(), pwmStart() and pwmStop(), which refuse a timer set up only through
  // baseInit().
  pwmInit_ = true;
  return HAL_OK;
}

HAL_StatusTypeDef GeneralTimer::pwmConfigChannel(const TIM_OC_InitTypeDef& oc, uint32_t channel) {
  core_.log("HAL_TIM_PWM_ConfigChannel", name());
  if (core_.shouldFail("HAL_TIM_PWM_ConfigChannel", name())) return HAL_ERROR;
  if (!pwmInit_ || !validChannel(channel)) {
    core_.error("HAL_TIM_PWM_ConfigChannel", name() + ": not a PWM timer or no such channel");
    return HAL_ERROR;
  }
  if (oc.OCMode != TIM_OCMODE_PWM1 && oc.OCMode != TIM_OCMODE_PWM2) {
    core_.error("HAL_TIM_PWM_ConfigChannel", name() + ": output mode is not a PWM mode");
    return HAL_ERROR;
  }
  const size_t i = channelIndex(channel);
  oc_[i] = oc;
  channelConfigured_[i] = true;
  // The first pulse goes into both copies, so it applies at once instead of waiting for an
  // overflow.
  compare_[i] = comparePreload_[i] = oc.Pulse;
  outputChanged();
  return HAL_OK;
}

HAL_StatusTypeDef GeneralTimer::masterConfig(const TIM_MasterConfigTypeDef&) {
  core_.log("HAL_TIMEx_MasterConfigSynchronization", name());
  if (core_.shouldFail("HAL_TIMEx_MasterConfigSynchronization", name())) return HAL_ERROR;
  return HAL_OK;
}

// Length of one count: prescaler 7 at 8 MHz gives 8 * 1e9 / 8e6 = 1000 ns.
double GeneralTimer::tickNs() const {
  return (static_cast<double>(init_.Prescaler) + 1.0) * 1e9 /
         static_cast<double>(rcc_.timerClockHz());
}

// Counts since the origin, not wrapped at the period while running; callers take the overflows out
// themselves.
double GeneralTimer::counts(double atNs) const {
  if (!running_) return heldCounts_;
  return (atNs - originNs_) / tickNs();
}

HAL_StatusTypeDef GeneralTimer::baseStartIt() {
  core_.log("HAL_TIM_Base_Start_IT", name());
  if (core_.shouldFail("HAL_TIM_Base_Start_IT", name())) return HAL_ERROR;
  if (!baseInit_) {
    core_.error("HAL_TIM_Base_Start_IT", name() + " is not initialised");
    return HAL_ERROR;
  }
  running_ = true;
  updateIrq_ = true;
  // The integer start time serves the exact update steps, the floating-point origin the PWM
  // arithmetic. Both mark count zero here, and updates_ must be zero before scheduleUpdate() so
  // that the steps are rebuilt from this start.
  startNs_ = core_.now();
  originNs_ = static_cast<double>(core_.now());
  updates_ = 0;
  scheduleUpdate();
  return HAL_OK;
}

void GeneralTimer::scheduleUpdate() {
  // Needs 64 bits, since the largest product is 65536 * 65536 = 2^32. Prescaler 7999 and period
  // 999 give 8,000,000 cycles, one second at 8 MHz.
  const uint64_t cycles = (uint64_t{init_.Prescaler} + 1u) * (uint64_t{init_.Period} + 1u);
  // The steps are kept while period and clock stay the same, so rounding does not add up. A
  // restart may keep both yet move startNs_, hence the extra test for zero updates.
  if (!updateSteps_.sameAs(cycles, rcc_.timerClockHz()) || updates_ == 0)
    updateSteps_ = ExactSteps(startNs_, cycles, rcc_.timerClockHz(), updates_);
  core_.setDue(updateSlot_, updateSteps_.next());
}

void GeneralTimer::update() {
  // pwmStop() leaves the update slot armed, so an update can come due on a stopped counter;
  // returning here also ends the chain, as nothing is scheduled again.
  if (!running_) return;
  ++updates_;
  updateFlag_ = true;
  if (updateIrq_) core_.setPending(exception_);
  scheduleUpdate();
}

// There is one flag, not a count: several overflows before the handler runs yield a single true.
bool GeneralTimer::takeUpdate() {
  if (!(updateFlag_ && updateIrq_)) return false;
  updateFlag_ = false;
  return true;
}

HAL_StatusTypeDef GeneralTimer::pwmStart(uint32_t channel) {
  if (!pwmInit_ || !validChannel(channel) || !channelConfigured_[channelIndex(channel)]) {
    core_.error("HAL_TIM_PWM_Start", name() + ": channel is not set up for PWM");
    return HAL_ERROR;
  }
  channelOn_[channelIndex(channel)] = true;
  // A counter already running for another channel keeps its phase; only a stopped one gets a new
  // origin.
  if (!running_) {
    running_ = true;
    // Dates the origin back by the held counts: 250 counts of 1000 ns held at time 1,000,000 give
    // origin 750,000, so counting goes on from 250.
    originNs_ = static_cast<double>(core_.now()) - heldCounts_ * tickNs();
    preloadUpdateScheduled_ = false;
    // setCompare() only stores its value while the counter is stopped, so the overflow that
    // applies it is scheduled here.
    if (comparePreload_ != compare_) scheduleComparePreload();
  }
  outputChanged();
  return HAL_OK;
}

HAL_StatusTypeDef GeneralTimer::pwmStop(uint32_t channel) {
  if (!pwmInit_ || !validChannel(channel)) {
    core_.error("HAL_TIM_PWM_Stop", name() + ": not a PWM timer or no such channel");
    return HAL_ERROR;
  }
  channelOn_[channelIndex(channel)] = false;
  const bool anyOn = channelOn_[0] || channelOn_[1] || channelOn_[2] || channelOn_[3];
  if (running_ && !anyOn) {
    // The counter stops where it is and resumes from there at the next start.
    const double period = static_cast<double>(init_.Period) + 1.0;
    const double now = counts(static_cast<double>(core_.now()));
    // Keeps the position within the period: 2350 counts with a period of 1000 hold 350.
    heldCounts_ = now - std::floor(now / period) * period;
    running_ = false;
    preloadUpdateScheduled_ = false;
    // The overflow time was worked out from the old origin and is void once the counter stops;
    // pwmStart() schedules a new one if a value still waits.
    core_.setDue(preloadSlot_, world::kNever);
  }
  outputChanged();
  return HAL_OK;
}

void GeneralTimer::setCompare(uint32_t channel, uint32_t compare) {
  if (!validChannel(channel)) {
    core_.error("HAL_TIM_SetCompare", "no such channel");
    return;
  }
  comparePreload_[channelIndex(channel)] = compare;
  if (running_) scheduleComparePreload();
}

void GeneralTimer::scheduleComparePreload() {
  // One event per overflow is enough: later writes replace the waiting value, and the event copies
  // whatever is there when it fires.
  if (preloadUpdateScheduled_) return;
  preloadUpdateScheduled_ = true;
  const double period = static_cast<double>(init_.Period) + 1.0;
  const double now = counts(static_cast<double>(core_.now()));
  // Picks the next overflow strictly after now: at 2350 counts with period 1000 it is the third,
  // at 3000 counts. A write exactly on an overflow waits a full period.
  const double overflows = std::floor(now / period) + 1.0;
  const double at = originNs_ + overflows * period * tickNs();
  // Rounded up because the clock counts whole nanoseconds and the value must not take effect
  // before the overflow.
  core_.setDue(preloadSlot_, static_cast<uint64_t>(std::ceil(at)));
}

void GeneralTimer::applyComparePreload() {
  preloadUpdateScheduled_ = false;
  if (!running_) return;
  // Copies all four channels together, so values written in the same period change at the same
  // overflow.
  compare_ = comparePreload_;
  outputChanged();
}

// The value as written, which may exceed the period; wave() limits it.
uint32_t GeneralTimer::compare(uint32_t channel) const { return compare_[channelIndex(channel)]; }

uint32_t GeneralTimer::compareWritten(uint32_t channel) const {
  return comparePreload_[channelIndex(channel)];
}

bool GeneralTimer::channelRunning(uint32_t channel) const {
  return running_ && channelOn_[channelIndex(channel)];
}

GeneralTimer::ChannelWave GeneralTimer::wave(size_t i) const {
  ChannelWave w;
  w.on = running_ && channelOn_[i];
  w.originNs = originNs_;
  w.tickNs = tickNs();
  w.periodCounts = static_cast<double>(init_.Period) + 1.0;
  // A compare value above the period cannot lengthen the pulse: 1500 with a period of 1000 becomes
  // 1000.
  w.compare = std::min(static_cast<double>(compare_[i]), w.periodCounts);
  // Points into this timer, so a later pwmConfigChannel() shows through a wave taken earlier.
  w.oc = &oc_[i];
  return w;
}

}  // namespace tipctl::sim
