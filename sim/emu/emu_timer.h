// General-purpose timers TIM3 and TIM4: prescaler, auto-reload with a period of ARR + 1, the
// counter, preload of PSC, ARR and CCRx at update events, UG, the update interrupt, and the
// PWM output of TIM4 channel 3 (PB8) as a waveform for the world (RM0008 section 15).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "clock_tree.h"
#include "emu/emu_rcc.h"
#include "emu/emu_scs.h"
#include "peripheral.h"
#include "scheduler.h"

namespace tipctl::emu {

// The output of one PWM channel over time: high for `high` counts at the start of each period
// of `period` counts, one count lasting `cycles` SYSCLK cycles, the period starting at `origin`.
struct PwmWaveform {
  bool constant = true;  // level is `level` for good
  bool level = false;
  Cycles origin = 0;
  uint64_t period = 1;
  uint64_t high = 0;
  uint64_t cycles = 1;
  friend bool operator==(const PwmWaveform&, const PwmWaveform&) = default;
};

class Timer final : public Peripheral {
 public:
  static constexpr uint32_t kTim3Base = 0x40000400u;
  static constexpr uint32_t kTim4Base = 0x40000800u;

  // `pwmChannel`: the one channel whose output is wired (1..4), or 0 for none.
  Timer(const char* name, uint32_t base, Gate gate, int irq, int pwmChannel, Scheduler& scheduler,
        ClockTree& clocks, const Rcc& rcc, SystemControlSpace& scs, FaultSink& faults);

  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  // The wired channel's output waveform changed (from the current time on).
  std::function<void(const PwmWaveform&)> onOutputChange;
  PwmWaveform output() const;
  uint32_t updates() const { return updates_; }

 private:
  uint64_t tickCycles() const;
  uint32_t counter() const;
  void anchor(uint32_t count, Cycles at);
  void scheduleUpdate();
  void updateEvent(Cycles at, bool fromOverflow);
  void transferPreloads();
  void updateIrqLine();
  void outputMayHaveChanged();
  uint32_t compareFlags() const;
  bool writeCcmr(int index, uint32_t value);

  Gate gate_;
  int irq_;
  int pwmChannel_;
  Scheduler& scheduler_;
  const ClockTree* clocks_;
  const Rcc& rcc_;
  SystemControlSpace& scs_;

  uint32_t cr1_ = 0;
  uint32_t cr2_ = 0;
  uint32_t dier_ = 0;
  uint32_t sr_ = 0;
  std::array<uint32_t, 2> ccmr_{};
  uint32_t ccer_ = 0;
  uint32_t psc_ = 0, pscActive_ = 0;
  uint32_t arr_ = 0xFFFF, arrActive_ = 0xFFFF;
  std::array<uint32_t, 4> ccr_{}, ccrActive_{};

  Cycles anchorCycle_ = 0;
  uint32_t anchorCount_ = 0;   // counter value at anchorCycle_ (frozen value while stopped)
  Cycles flagsClearedAt_ = 0;  // compare flags count matches from here
  Scheduler::EventId updateEventId_ = 0;
  uint32_t updates_ = 0;
  PwmWaveform lastOutput_;
};

}  // namespace tipctl::emu
