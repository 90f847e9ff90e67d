// The sampling sequence's state table, driven event by event through its interrupt callbacks.
#include <gtest/gtest.h>

#include "adc_global.h"
#include "iron.h"
#include "main.h"
#include "station/station.h"

namespace {

using tipctl::sim::Station;

enum class Event { Tim3Update, HalfTransfer, TransferComplete };

struct Transition {
  const char* name;
  iron_temp_measure_state_t from;
  Event event;
  bool tickMoved;  // since the PWM was stopped
  iron_temp_measure_state_t to;
  bool pwmRunningAfter;  // the heater is off; the PWM runs before the event unless the
                         // sequence has it stopped (pwm_stopped, started)
};

bool sequenceHoldsPwmStopped(iron_temp_measure_state_t state) {
  return state == iron_temp_measure_pwm_stopped || state == iron_temp_measure_started;
}

void raise(Event event) {
  switch (event) {
    case Event::Tim3Update: HAL_TIM_PeriodElapsedCallback(&temp_measure_tim3); break;
    case Event::HalfTransfer: HAL_ADC_ConvHalfCpltCallback(&hadc1); break;
    case Event::TransferComplete: HAL_ADC_ConvCpltCallback(&hadc1); break;
  }
}

class SamplingSequence : public ::testing::TestWithParam<Transition> {
 protected:
  // Booted, then frozen: virtual time does not move unless a test moves the tick itself, so the
  // only events are the ones the test raises.
  void SetUp() override {
    station.boot();
    ASSERT_FALSE(station.halted());
    HAL_TIM_PWM_Start(&pwm_tim4, TIM_CHANNEL_3);
  }
  bool pwmRunning() { return station.mcu().tim4().channelRunning(TIM_CHANNEL_3); }

  Station station;
};

constexpr auto kIdle = iron_temp_measure_idle;
constexpr auto kRequested = iron_temp_measure_requested;
constexpr auto kStopped = iron_temp_measure_pwm_stopped;
constexpr auto kStarted = iron_temp_measure_started;
constexpr auto kReady = iron_temp_measure_ready;

const Transition kTransitions[] = {
    {"IdleRequestsOnTimer", kIdle, Event::Tim3Update, false, kRequested, true},
    {"TimerWhileRequestedIgnored", kRequested, Event::Tim3Update, false, kRequested, true},
    {"TimerWhileStoppedIgnored", kStopped, Event::Tim3Update, false, kStopped, false},
    {"TimerWhileStartedIgnored", kStarted, Event::Tim3Update, false, kStarted, false},
    {"TimerWhileReadyIgnored", kReady, Event::Tim3Update, false, kReady, true},
    {"HalfTransferStopsPwm", kRequested, Event::HalfTransfer, false, kStopped, false},
    {"HalfTransferWhileIdleIgnored", kIdle, Event::HalfTransfer, false, kIdle, true},
    {"HalfTransferWhileStoppedIgnored", kStopped, Event::HalfTransfer, false, kStopped, false},
    {"HalfTransferWhileStartedIgnored", kStarted, Event::HalfTransfer, false, kStarted, false},
    {"HalfTransferWhileReadyIgnored", kReady, Event::HalfTransfer, false, kReady, true},
    {"CompleteInSameTickWaits", kStopped, Event::TransferComplete, false, kStopped, false},
    {"CompleteAfterTickStarts", kStopped, Event::TransferComplete, true, kStarted, false},
    {"CompleteWhileIdleIgnored", kIdle, Event::TransferComplete, false, kIdle, true},
    {"CompleteWhileRequestedIgnored", kRequested, Event::TransferComplete, false, kRequested, true},
    {"CompleteWhileReadyIgnored", kReady, Event::TransferComplete, false, kReady, true},
    // The heater is off (standby), so the finished measurement leaves the PWM stopped.
    {"CompleteAfterStartIsReady", kStarted, Event::TransferComplete, false, kReady, false},
};

TEST_P(SamplingSequence, Transition) {
  const Transition& t = GetParam();
  ASSERT_FALSE(getIronOn());
  // The stop time is noted by the half-transfer callback; take the stop now so that "tick moved"
  // is measured from here.
  iron_temp_measure_state = iron_temp_measure_requested;
  HAL_ADC_ConvHalfCpltCallback(&hadc1);
  if (!sequenceHoldsPwmStopped(t.from)) HAL_TIM_PWM_Start(&pwm_tim4, TIM_CHANNEL_3);
  if (t.tickMoved) station.mcu().sysTick().incTick();

  iron_temp_measure_state = t.from;
  raise(t.event);

  EXPECT_EQ(iron_temp_measure_state, t.to);
  EXPECT_EQ(pwmRunning(), t.pwmRunningAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, SamplingSequence, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(info.param.name); });

// Callbacks for other handles belong to other users of the library and change nothing.
TEST(SamplingSequenceHandles, ForeignHandlesAreIgnored) {
  Station station;
  station.boot();
  iron_temp_measure_state = iron_temp_measure_idle;
  HAL_TIM_PeriodElapsedCallback(&pwm_tim4);
  EXPECT_EQ(iron_temp_measure_state, iron_temp_measure_idle);

  iron_temp_measure_state = iron_temp_measure_requested;
  HAL_ADC_ConvHalfCpltCallback(&hadc2);
  EXPECT_EQ(iron_temp_measure_state, iron_temp_measure_requested);

  iron_temp_measure_state = iron_temp_measure_started;
  HAL_ADC_ConvCpltCallback(&hadc2);
  EXPECT_EQ(iron_temp_measure_state, iron_temp_measure_started);
}

// After a measurement the PWM resumes only while the heater is meant to run.
TEST(SamplingSequenceHeater, PwmRestartsOnlyWhileHeaterIsOn) {
  Station station;
  station.boot();
  for (bool heaterOn : {false, true}) {
    if (heaterOn) turnIronOn();
    iron_temp_measure_state = iron_temp_measure_requested;
    HAL_ADC_ConvHalfCpltCallback(&hadc1);
    ASSERT_FALSE(station.mcu().tim4().channelRunning(TIM_CHANNEL_3)) << "held off to measure";
    iron_temp_measure_state = iron_temp_measure_started;
    HAL_ADC_ConvCpltCallback(&hadc1);
    EXPECT_EQ(iron_temp_measure_state, iron_temp_measure_ready);
    EXPECT_EQ(station.mcu().tim4().channelRunning(TIM_CHANNEL_3), heaterOn) << heaterOn;
  }
}

}  // namespace
