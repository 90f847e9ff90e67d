@ Forty-two instructions, 16- and 32-bit mixed, then the halt: counts instructions and cycles.
  .syntax unified
  .cpu cortex-m3
  .thumb
#include "vectors.inc"
  .text
  .global reset
  .thumb_func
reset:
  movs r0, #10          @ 1
loop:
  adds r1, #1           @ 10 x (16-bit,
  add.w r2, r2, #1      @       32-bit,
  subs r0, #1           @       16-bit,
  bne loop              @       16-bit) = 40
  b .                   @ 1
