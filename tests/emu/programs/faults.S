@ Does what the word at 0x20004FF0 selects, then halts: 0 reads unmapped memory, 1 executes an
@ undefined instruction, 2 reads a peripheral slot that is not modelled, 3 sets SLEEPDEEP in
@ SCR (not modelled), after a push (the report must still name the store to SCR). Faults end
@ in hard_fault's endless loop.
  .syntax unified
  .cpu cortex-m3
  .thumb
#include "vectors.inc"
  .text
  .global reset, hard_fault
  .thumb_func
reset:
  ldr r0, =0x20004FF0
  ldr r0, [r0]
  cmp r0, #1
  beq undefined
  cmp r0, #2
  beq empty_slot
  cmp r0, #3
  beq scr
  ldr r1, =0x60000000
  ldr r1, [r1]
  b .
undefined:
  udf #1
  b .
empty_slot:
  ldr r1, =0x40015000
  movs r3, #1
slot_read:
  ldr r1, [r1]
  b .
scr:
  ldr r1, =0xE000ED10
  movs r2, #4
  push {r2}
scr_write:
  str r2, [r1]
  b .

  .thumb_func
hard_fault:
  b .
