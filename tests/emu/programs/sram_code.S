@ Code in SRAM, rewritten by the program's own stores: copies "movs r0, #1; bx lr" to 0x20001000,
@ calls it, stores into that page for a few thousand blocks, patches the immediate to 2 with a
@ halfword store, calls it again. Results at 0x20000000 (first call) and 0x20000004 (second).
  .syntax unified
  .cpu cortex-m3
  .thumb
#include "vectors.inc"
  .text
  .global reset
  .thumb_func
reset:
  ldr r4, =0x20001000
  ldr r1, =0x47702001   @ movs r0, #1 (0x2001); bx lr (0x4770)
  str r1, [r4]
  orr r5, r4, #1
  blx r5
  ldr r6, =0x20000000
  str r0, [r6]
  ldr r2, =3000         @ one block per pass, each storing into the code's page
busy:
  str r2, [r4, #0x100]
  subs r2, #1
  bne busy
  movs r1, #0x02        @ movs r0, #2
  strb r1, [r4]
  blx r5
  str r0, [r6, #4]
  b .
