@ Pends SysTick, EXTI0 (IRQ 6), EXTI1 (IRQ 7) and DMA1 channel 1 (IRQ 11) with interrupts
@ masked, writes a marker, then unmasks. Every handler logs its exception number; EXTI0's
@ handler also pends IRQ 5, which must run next (lowest number first, no pre-emption at one
@ priority). The log is at 0x20000004, its length at 0x20000000.
  .syntax unified
  .cpu cortex-m3
  .thumb
#include "vectors.inc"
  .text
  .global reset, systick, irq5, irq6, irq7, irq11
  .thumb_func
reset:
  cpsid i
  ldr r4, =0xE000E100   @ NVIC_ISER0
  ldr r5, =(1 << 5) | (1 << 6) | (1 << 7) | (1 << 11)
  str r5, [r4]
  ldr r5, =(1 << 6) | (1 << 7) | (1 << 11)
  str r5, [r4, #0x100]  @ NVIC_ISPR0
  ldr r4, =0xE000ED04   @ ICSR
  ldr r5, =(1 << 26)    @ PENDSTSET
  str r5, [r4]
  movs r0, #0xAA
  bl log
  cpsie i
  nop
  nop
  b .

  .thumb_func
log:                    @ appends r0 to the log
  ldr r1, =0x20000000
  ldr r2, [r1]
  adds r3, r1, #4
  str r0, [r3, r2, lsl #2]
  adds r2, #1
  str r2, [r1]
  bx lr

  .thumb_func
systick:
  movs r0, #15
  b log
  .thumb_func
irq5:
  movs r0, #21
  b log
  .thumb_func
irq6:
  push {lr}
  ldr r4, =0xE000E200   @ NVIC_ISPR0
  movs r5, #(1 << 5)
  str r5, [r4]
  movs r0, #22
  bl log
  pop {pc}
  .thumb_func
irq7:
  movs r0, #23
  b log
  .thumb_func
irq11:
  movs r0, #27
  b log
