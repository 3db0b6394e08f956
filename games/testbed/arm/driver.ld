/* The sound driver's image: linked at sound RAM address 0, at most 4 KB,
 * moved there whole by the title. The stacks lie above it, below the
 * mailbox at 0x10000. */
ENTRY(_start)
SECTIONS
{
  . = 0;
  .text : { *(.vectors) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  . = ALIGN(4);
  bss_start = .;
  .bss : { *(.bss .bss.* COMMON) }
  . = ALIGN(4);
  bss_end = .;
  ASSERT(bss_end <= 0x1000, "the sound driver does not fit in its 4 KB")
  fiq_stack_top = 0x8000;
  svc_stack_top = 0xF000;
  /DISCARD/ : { *(.comment) *(.note*) *(.ARM.attributes) *(.ARM.exidx*) }
}
