/* Freestanding test programs: one image at 0x0C010000, main RAM on the
   console and an address qemu-sh4 accepts. */
ENTRY(_start)
SECTIONS
{
  . = 0x0C010000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.note.*) *(.comment) }
}
