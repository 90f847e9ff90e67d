// Start-up code: the vector table at the start of flash and the reset handler, which prepares
// RAM and the C++ run-time and then enters main().
#include <cstdint>

#include "cortex_regs.h"
#include "memory_map.h"
#include "stm32f1xx_hal.h"

// Symbols of the linker script (stm32f103c8.ld).
extern "C" {
extern uint32_t _estack[];           // top of RAM: the initial stack pointer
extern uint32_t _sidata[];           // load address of .data in flash
extern uint32_t _sdata[], _edata[];  // .data in RAM
extern uint32_t _sbss[], _ebss[];    // .bss
using InitFunction = void (*)();
extern InitFunction __preinit_array_start[], __preinit_array_end[];
extern InitFunction __init_array_start[], __init_array_end[];

int main(void);
[[noreturn]] void Reset_Handler(void);
void Default_Handler(void);
}

// Vectors the firmware does not handle land in Default_Handler; the firmware's own handlers
// (the ones the platform seam names) replace these weak aliases at link time.
#define TIPCTL_WEAK_DEFAULT __attribute__((weak, alias("Default_Handler")))
void NMI_Handler(void) TIPCTL_WEAK_DEFAULT;
void HardFault_Handler(void) TIPCTL_WEAK_DEFAULT;
void MemManage_Handler(void) TIPCTL_WEAK_DEFAULT;
void BusFault_Handler(void) TIPCTL_WEAK_DEFAULT;
void UsageFault_Handler(void) TIPCTL_WEAK_DEFAULT;
void SVC_Handler(void) TIPCTL_WEAK_DEFAULT;
void DebugMon_Handler(void) TIPCTL_WEAK_DEFAULT;
void PendSV_Handler(void) TIPCTL_WEAK_DEFAULT;
void SysTick_Handler(void) TIPCTL_WEAK_DEFAULT;
void EXTI0_IRQHandler(void) TIPCTL_WEAK_DEFAULT;
void EXTI1_IRQHandler(void) TIPCTL_WEAK_DEFAULT;
void DMA1_Channel1_IRQHandler(void) TIPCTL_WEAK_DEFAULT;
void EXTI9_5_IRQHandler(void) TIPCTL_WEAK_DEFAULT;
void TIM3_IRQHandler(void) TIPCTL_WEAK_DEFAULT;
void TIM4_IRQHandler(void) TIPCTL_WEAK_DEFAULT;
#undef TIPCTL_WEAK_DEFAULT

namespace {

// One vector table entry: the initial stack pointer in entry 0, handlers in all others.
union Vector {
  void (*handler)();
  const void* stackTop;
};

// 16 system exception entries and the 43 interrupts of the medium-density STM32F103
// (RM0008 table 63: WWDG = IRQ 0 .. USBWakeUp = IRQ 42).
constexpr unsigned SYSTEM_VECTORS = 16;
constexpr unsigned DEVICE_INTERRUPTS = 43;
constexpr unsigned VECTOR_COUNT = SYSTEM_VECTORS + DEVICE_INTERRUPTS;

constexpr Vector vector(void (*handler)()) { return Vector{handler}; }
constexpr Vector reserved() { return Vector{nullptr}; }
constexpr Vector unused() { return Vector{Default_Handler}; }

}  // namespace

// Placed at 0x08000000 by the linker script; the core fetches SP and PC from here at reset.
__attribute__((section(".isr_vector"), used)) constinit const Vector vectorTable[VECTOR_COUNT] = {
    Vector{.stackTop = _estack},
    vector(Reset_Handler),
    vector(NMI_Handler),
    vector(HardFault_Handler),
    vector(MemManage_Handler),
    vector(BusFault_Handler),
    vector(UsageFault_Handler),
    reserved(),
    reserved(),
    reserved(),
    reserved(),
    vector(SVC_Handler),
    vector(DebugMon_Handler),
    reserved(),
    vector(PendSV_Handler),
    vector(SysTick_Handler),
    // IRQ 0-5: WWDG, PVD, TAMPER, RTC, FLASH, RCC
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    vector(EXTI0_IRQHandler),  // IRQ 6
    vector(EXTI1_IRQHandler),  // IRQ 7
    // IRQ 8-10: EXTI2, EXTI3, EXTI4
    unused(),
    unused(),
    unused(),
    vector(DMA1_Channel1_IRQHandler),  // IRQ 11
    // IRQ 12-22: DMA1 channels 2-7, ADC1_2, USB_HP_CAN_TX, USB_LP_CAN_RX0, CAN_RX1, CAN_SCE
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    vector(EXTI9_5_IRQHandler),  // IRQ 23
    // IRQ 24-28: TIM1_BRK, TIM1_UP, TIM1_TRG_COM, TIM1_CC, TIM2
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    vector(TIM3_IRQHandler),  // IRQ 29
    vector(TIM4_IRQHandler),  // IRQ 30
    // IRQ 31-42: I2C1_EV, I2C1_ER, I2C2_EV, I2C2_ER, SPI1, SPI2, USART1, USART2, USART3,
    // EXTI15_10, RTCAlarm, USBWakeUp
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
    unused(),
};
static_assert(sizeof(vectorTable) == VECTOR_COUNT * sizeof(uint32_t));

// An interrupt nobody asked for: stop here (a debugger shows which one in IPSR).
void Default_Handler(void) {
  for (;;) {
    asm volatile("");
  }
}

// Copies .data from flash, clears .bss, points VTOR at the table (whatever memory was aliased at
// 0 during boot), runs the C++ static constructors and enters main(), which never returns.
void Reset_Handler(void) {
  for (uint32_t *source = _sidata, *target = _sdata; target < _edata;) *target++ = *source++;
  for (uint32_t* target = _sbss; target < _ebss;) *target++ = 0;
  stm32f103::SCB->VTOR = stm32f103::busAddress(vectorTable);
  for (InitFunction* f = __preinit_array_start; f < __preinit_array_end; ++f) (*f)();
  for (InitFunction* f = __init_array_start; f < __init_array_end; ++f) (*f)();
  main();
  for (;;) {
    asm volatile("");
  }
}
