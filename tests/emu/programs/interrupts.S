@ SysTick every 1000 core clocks while the thread checks that r0-r3, r12, lr and the flags
@ survive each interrupt; a corrupted register or flag ends in mismatch (a halt).
  .syntax unified
  .cpu cortex-m3
  .thumb
#include "vectors.inc"
  .text
  .global reset, systick
  .thumb_func
reset:
  ldr r4, =0xE000E010   @ SYST_CSR
  ldr r5, =999
  str r5, [r4, #4]      @ SYST_RVR: 1000 clocks per period
  movs r5, #0
  str r5, [r4, #8]      @ SYST_CVR
  movs r5, #7
  str r5, [r4]          @ ENABLE | TICKINT | CLKSOURCE (HCLK)
  movs r0, #0x10
  movs r1, #0x11
  movs r2, #0x12
  movs r3, #0x13
  mov r12, r3
  mov lr, r2
  cmp r0, r0            @ Z and C set once; nothing in the loop sets flags
check:
  bne mismatch
  bcc mismatch
  sub r6, r0, #0x10
  cbnz r6, mismatch
  sub r6, r1, #0x11
  cbnz r6, mismatch
  sub r6, r2, #0x12
  cbnz r6, mismatch
  sub r6, r3, #0x13
  cbnz r6, mismatch
  sub r6, r12, #0x13
  cbnz r6, mismatch
  sub r6, lr, #0x12
  cbnz r6, mismatch
  b check
mismatch:
  b .

  .thumb_func
systick:
  ldr r0, =0x20000000
  ldr r1, [r0]
  adds r1, #1           @ flags now differ from the thread's
  str r1, [r0]
  movs r2, #0
  movs r3, #0
  mov r12, r2
  bx lr
