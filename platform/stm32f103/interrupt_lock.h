// A short critical section for read-modify-write steps on registers that both the main loop and
// an interrupt handler change (cpu.cpp). It restores the previous mask, so it nests and is safe
// inside handlers and inside the firmware's own critical sections.
#pragma once

#include <cstdint>

namespace stm32f103 {

// Masks interrupts (PRIMASK) and returns the mask as it was.
uint32_t lockInterrupts();
void restoreInterrupts(uint32_t previous);

class InterruptLock {
 public:
  InterruptLock() : previous_(lockInterrupts()) {}
  ~InterruptLock() { restoreInterrupts(previous_); }
  InterruptLock(const InterruptLock&) = delete;
  InterruptLock& operator=(const InterruptLock&) = delete;

 private:
  uint32_t previous_;
};

}  // namespace stm32f103
