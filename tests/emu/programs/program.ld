/* Tiny test programs for the emulated core: vectors and code in flash, data in SRAM. */
MEMORY {
  FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 63K
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 20K
}
ENTRY(reset)
SECTIONS {
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH
  .bss (NOLOAD) : { *(.bss*) } > RAM
}

/* Handlers a program does not define. */
PROVIDE(nmi = unused_handler);
PROVIDE(hard_fault = unused_handler);
PROVIDE(mem_manage = unused_handler);
PROVIDE(bus_fault = unused_handler);
PROVIDE(usage_fault = unused_handler);
PROVIDE(svc = unused_handler);
PROVIDE(debug_mon = unused_handler);
PROVIDE(pend_sv = unused_handler);
PROVIDE(systick = unused_handler);
PROVIDE(irq0 = unused_handler);
PROVIDE(irq1 = unused_handler);
PROVIDE(irq2 = unused_handler);
PROVIDE(irq3 = unused_handler);
PROVIDE(irq4 = unused_handler);
PROVIDE(irq5 = unused_handler);
PROVIDE(irq6 = unused_handler);
PROVIDE(irq7 = unused_handler);
PROVIDE(irq8 = unused_handler);
PROVIDE(irq9 = unused_handler);
PROVIDE(irq10 = unused_handler);
PROVIDE(irq11 = unused_handler);
PROVIDE(irq12 = unused_handler);
PROVIDE(irq13 = unused_handler);
PROVIDE(irq14 = unused_handler);
PROVIDE(irq15 = unused_handler);
PROVIDE(irq16 = unused_handler);
PROVIDE(irq17 = unused_handler);
PROVIDE(irq18 = unused_handler);
PROVIDE(irq19 = unused_handler);
PROVIDE(irq20 = unused_handler);
PROVIDE(irq21 = unused_handler);
PROVIDE(irq22 = unused_handler);
PROVIDE(irq23 = unused_handler);
PROVIDE(irq24 = unused_handler);
PROVIDE(irq25 = unused_handler);
PROVIDE(irq26 = unused_handler);
PROVIDE(irq27 = unused_handler);
PROVIDE(irq28 = unused_handler);
PROVIDE(irq29 = unused_handler);
PROVIDE(irq30 = unused_handler);
PROVIDE(irq31 = unused_handler);
