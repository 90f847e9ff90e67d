// Processor-level operations: masking interrupts and halting.
#include <cstdint>

#include "interrupt_lock.h"
#include "stm32f1xx_hal.h"

// Where the firmware halted, for a debugger or the emulator to read (0 while running).
extern "C" {
const char* volatile tipctl_halt_file = nullptr;
volatile int tipctl_halt_line = 0;
}

void __disable_irq(void) { asm volatile("cpsid i" ::: "memory"); }

void __enable_irq(void) { asm volatile("cpsie i" ::: "memory"); }

uint32_t stm32f103::lockInterrupts() {
  uint32_t primask;
  asm volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask)::"memory");
  return primask;
}

void stm32f103::restoreInterrupts(uint32_t previous) {
  asm volatile("msr primask, %0" ::"r"(previous) : "memory");
}

// Spins for ever with interrupts still served, so the tick and the pin interrupts keep running
// while the station is halted. The watchdog is not running: only a reset ends this.
void platform_halt(const char* file, int line) {
  tipctl_halt_file = file;
  tipctl_halt_line = line;
  for (;;) {
    asm volatile("");
  }
}
