// A general-purpose timer (TIM3, TIM4): 16-bit prescaler and counter counting up from the APB1
// timer clock, the update interrupt, and four PWM channels with preloaded compare values.
//
// Contract: the counter is not stepped; while it runs, its value follows from the time at which
// it was zero. Updates (overflows) come due at exact multiples of the period from the start;
// the update flag stays set until takeUpdate(), so the interrupt is pending again after a handler
// that leaves it. A new compare value takes effect at the next overflow, as the PWM set-up's
// preload leaves it. A stopped PWM counter holds its value and resumes from it. Every change of
// what the channels output calls outputChanged() (TIM4 turns it into the heater waveform).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "mcu/exact_steps.h"
#include "mcu/mcu_core.h"
#include "mcu/mcu_rcc.h"

namespace tipctl::sim {

class GeneralTimer {
 public:
  // `number` 3 or 4; the slots and the exception are that timer's.
  GeneralTimer(McuCore& core, const Rcc& rcc, int number);
  virtual ~GeneralTimer() = default;
  GeneralTimer(const GeneralTimer&) = delete;
  GeneralTimer& operator=(const GeneralTimer&) = delete;

  HAL_StatusTypeDef baseInit(const TIM_Base_InitTypeDef& init);
  HAL_StatusTypeDef clockSource(const TIM_ClockConfigTypeDef& conf);
  HAL_StatusTypeDef pwmInit(const TIM_Base_InitTypeDef& init);
  HAL_StatusTypeDef pwmConfigChannel(const TIM_OC_InitTypeDef& oc, uint32_t channel);
  HAL_StatusTypeDef masterConfig(const TIM_MasterConfigTypeDef& conf);
  HAL_StatusTypeDef baseStartIt();
  HAL_StatusTypeDef pwmStart(uint32_t channel);
  HAL_StatusTypeDef pwmStop(uint32_t channel);
  void setCompare(uint32_t channel, uint32_t compare);
  // Reads and clears the update flag if the update interrupt is enabled.
  bool takeUpdate();

  uint32_t periodCounts() const { return init_.Period + 1u; }
  uint32_t compare(uint32_t channel) const;  // value in effect
  // The value last written, in effect from the next overflow.
  uint32_t compareWritten(uint32_t channel) const;
  bool channelRunning(uint32_t channel) const;

 protected:
  // Output waveform of a channel (0..3) in closed form, for the pin it drives.
  struct ChannelWave {
    bool on = false;        // counter running and channel enabled
    double originNs = 0.0;  // time at which the counter was zero
    double tickNs = 0.0;    // one count
    double periodCounts = 0.0;
    double compare = 0.0;  // in effect, at most the period
    const TIM_OC_InitTypeDef* oc = nullptr;
  };
  ChannelWave wave(size_t channelIndex) const;
  virtual void outputChanged() {}
  McuCore& core_;

 private:
  bool clockOk(const char* operation);
  double tickNs() const;
  double counts(double atNs) const;
  void scheduleUpdate();
  void update();
  void scheduleComparePreload();
  void applyComparePreload();
  std::string name() const { return "TIM" + std::to_string(number_); }

  const Rcc& rcc_;
  const int number_;
  const McuCore::DueSlot updateSlot_;
  const McuCore::DueSlot preloadSlot_;
  const uint8_t exception_;
  bool baseInit_ = false;
  bool pwmInit_ = false;
  TIM_Base_InitTypeDef init_{};
  bool running_ = false;
  bool updateIrq_ = false;
  bool updateFlag_ = false;
  uint64_t startNs_ = 0;     // time base: when the counter last started from zero
  uint64_t updates_ = 0;     // updates since startNs_
  ExactSteps updateSteps_;   // the instants of updates_ + 1, + 2, ...
  double originNs_ = 0.0;    // PWM: time at which the running counter was zero
  double heldCounts_ = 0.0;  // PWM: counter value while stopped
  std::array<bool, 4> channelOn_{};
  std::array<bool, 4> channelConfigured_{};
  std::array<TIM_OC_InitTypeDef, 4> oc_{};
  std::array<uint32_t, 4> compare_{};
  std::array<uint32_t, 4> comparePreload_{};
  bool preloadUpdateScheduled_ = false;
};

}  // namespace tipctl::sim
