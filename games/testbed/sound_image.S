! The sound driver's image (games/testbed/arm, built into the build folder
! next to this title's image), kept as data for the G2 DMA to move into
! sound RAM. The engine moves 32-byte-aligned blocks.
	.section .rodata
	.balign	32
	.global	sound_driver, sound_driver_end
	.type	sound_driver,@object
sound_driver:
	.incbin	"sound_driver.bin"
sound_driver_end:
	.size	sound_driver, . - sound_driver
