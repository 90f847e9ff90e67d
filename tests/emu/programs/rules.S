@ Does what the word at 0x20004FF0 selects, each a thing the chip does not allow, then halts:
@ 0 switches to the 48 MHz PLL with no flash wait state, 1 with APB1 undivided (48 MHz), 2 powers
@ ADC1 with a 24 MHz ADC clock, 3 turns the debug ports off in AFIO_MAPR, 4 starts a calibration
@ right after ADON, 5 starts dual-mode conversions with ADC2's external trigger off. 6 does it all
@ the allowed way: one wait state, APB1 /2, ADC /6, calibration after a wait, ADC2 triggered.
  .syntax unified
  .cpu cortex-m3
  .thumb
#include "vectors.inc"
  .equ RCC, 0x40021000
  .equ FLASH_ACR, 0x40022000
  .equ AFIO_MAPR, 0x40010004
  .equ ADC1, 0x40012400
  .equ ADC2, 0x40012800
  .text
  .global reset, hard_fault
  .thumb_func
reset:
  ldr r0, =0x20004FF0
  ldr r7, [r0]
  ldr r4, =RCC
  ldr r6, =ADC1
  ldr r3, =ADC2
  ldr r1, =0x00000601         @ APB2ENR: AFIO, ADC1, ADC2
  str r1, [r4, #0x18]
  cmp r7, #3
  beq swj_off
  cmp r7, #4
  beq early_calibration
  cmp r7, #5
  beq dual_without_trigger
  cmp r7, #0
  beq pll
  ldr r5, =FLASH_ACR
  movs r1, #0x31              @ one wait state, prefetch on
  str r1, [r5]
pll:
  ldr r1, =(10 << 18)         @ PLLMUL x12 of HSI/2
  cmp r7, #1
  beq 1f
  orr r1, r1, #(4 << 8)       @ PPRE1 /2
1:
  cmp r7, #2
  beq 2f
  orr r1, r1, #(2 << 14)      @ ADCPRE /6
2:
  str r1, [r4, #4]
  ldr r2, [r4]
  orr r2, r2, #(1 << 24)      @ PLLON
  str r2, [r4]
lock:
  ldr r2, [r4]
  tst r2, #(1 << 25)          @ PLLRDY
  beq lock
  orr r1, r1, #2              @ SW = PLL
  str r1, [r4, #4]
  cmp r7, #2
  beq power_adc1
  cmp r7, #6
  beq allowed_adc
  b .
power_adc1:
  movs r1, #1
  str r1, [r6, #8]
  b .
swj_off:
  ldr r1, =AFIO_MAPR
  ldr r2, =0x04000000         @ SWJ_CFG = 100
  str r2, [r1]
  b .
early_calibration:
  movs r1, #1
  str r1, [r6, #8]            @ ADON
  movs r1, #5
  str r1, [r6, #8]            @ CAL at once
  b .
dual_without_trigger:
  ldr r1, =0x00060000         @ DUALMOD: regular simultaneous
  str r1, [r6, #4]
  movs r1, #1
  str r1, [r6, #8]
  str r1, [r3, #8]            @ ADC2 on, EXTTRIG off
  ldr r1, =0x005E0001         @ ADON, EXTSEL = SWSTART, EXTTRIG, SWSTART
  str r1, [r6, #8]
  b .
allowed_adc:
  movs r1, #1
  str r1, [r6, #8]
  movs r2, #50
3:
  subs r2, #1
  bne 3b
  movs r1, #5
  str r1, [r6, #8]            @ CAL after the wait
  ldr r1, =0x00060000
  str r1, [r6, #4]
  ldr r1, =0x001E0001         @ ADC2: ADON, EXTSEL = SWSTART, EXTTRIG
  str r1, [r3, #8]
  ldr r1, =0x005E0001
  str r1, [r6, #8]
  b .

  .thumb_func
hard_fault:
  b .
