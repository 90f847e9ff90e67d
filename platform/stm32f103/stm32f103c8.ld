/* Memory layout of the tipctl image on the STM32F103C8 (64 KiB flash, 20 KiB RAM).
 *
 * The last two 1 KiB pages of flash hold the settings record (0x0800FC00) and its backup
 * (0x0800F800), so the image gets the first 62 KiB only: an image that would reach the backup
 * page fails to link with "region FLASH overflowed". RAM holds .data and .bss from the bottom, the stack at the top with a fixed
 * reserve, and the heap (start-up allocations only) in between; _sbrk refuses to grow the heap
 * into the stack reserve. */

ENTRY(Reset_Handler)

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 62K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 20K
}

_estack = ORIGIN(RAM) + LENGTH(RAM);
_stack_reserve = 2K;

SECTIONS
{
  /* The vector table must come first: the core reads SP and PC from its first two words. */
  .isr_vector :
  {
    KEEP(*(.isr_vector))
  } > FLASH

  .text :
  {
    . = ALIGN(4);
    *(.text .text.*)
    *(.glue_7) *(.glue_7t) *(.vfp11_veneer) *(.v4_bx)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > FLASH

  /* Unwind tables of library code (the firmware itself is built without exceptions). */
  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > FLASH
  .ARM.exidx :
  {
    __exidx_start = .;
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    __exidx_end = .;
  } > FLASH

  /* Static constructors, run by Reset_Handler; destructors never run (main never returns). */
  .preinit_array :
  {
    . = ALIGN(4);
    __preinit_array_start = .;
    KEEP(*(.preinit_array*))
    __preinit_array_end = .;
  } > FLASH
  .init_array :
  {
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array*))
    __init_array_end = .;
  } > FLASH
  /DISCARD/ : { *(.fini_array*) *(.fini) }

  /* Initialised data: lives in RAM, loaded from flash right after the code. */
  _sidata = LOADADDR(.data);
  .data :
  {
    . = ALIGN(4);
    _sdata = .;
    *(.data .data.*)
    . = ALIGN(4);
    _edata = .;
  } > RAM AT > FLASH

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    _sbss = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
  } > RAM

  /* Heap from the end of .bss up to the stack reserve. */
  . = ALIGN(8);
  __heap_start = .;
  __heap_limit = _estack - _stack_reserve;
  end = __heap_start;
  _end = __heap_start;
}

ASSERT(__heap_start <= __heap_limit, "static RAM leaves no room for the stack reserve")
