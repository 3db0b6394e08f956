/* The test title's image: loaded and linked at 0x8C010000. The vector area
 * runs at 0x8C000000 and is kept in the image from 0x8C010100, from where the
 * start-up code copies it. */
ENTRY(_start)
SECTIONS
{
  . = 0x8C010000;
  .start : { *(.text.start) }
  .vectors 0x8C000000 : AT(0x8C010100) { *(.vectors) }
  vectors_load = 0x8C010100;
  . = 0x8C010800;
  .text : AT(ADDR(.text)) { *(.text .text.*) }
  .rodata : AT(ADDR(.rodata)) { *(.rodata .rodata.*) }
  .data : AT(ADDR(.data)) { *(.data .data.*) }
  . = ALIGN(32);
  .bss : AT(ADDR(.bss)) { bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); bss_end = .; }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) }
}
