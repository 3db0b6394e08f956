/* Start-up of the conformance programs. kavri_run is the first code at the
   link address (0x0C010000): the runtime enters it directly with its own stack
   and return address. Under qemu-sh4 _start sets a stack, runs kavri_run and
   writes the result buffer to standard output. */
	/* The linker places .text.unlikely first and this file is linked first. */
	.section .text.unlikely.kavri_start,"ax"
	.global kavri_run
kavri_run:
	sts.l	pr,@-r15
#ifndef __SH4_NOFPU__
	mov.l	fpscr_init,r1
	lds	r1,fpscr
#endif
	mov.l	main_address,r0
	jsr	@r0
	nop
	lds.l	@r15+,pr
	rts
	nop
	.align 2
fpscr_init:	.long 0x00080000
main_address:	.long main

	.text
	.global _start
_start:
	mov.l	stack_top,r15
	mov.l	run_address,r0
	jsr	@r0
	nop
	mov	#4,r3
	mov	#1,r4
	mov.l	result_address,r5
	mov.l	size_address,r6
	mov.l	@r6,r6
	trapa	#0x13
	mov	#1,r3
	mov	#0,r4
	trapa	#0x13
1:	bra	1b
	nop
	.align 2
stack_top:	.long kavri_stack_top
run_address:	.long kavri_run
result_address:	.long result
size_address:	.long result_bytes

	.section .bss
	.align 4
	.space 65536
	.global kavri_stack_top
kavri_stack_top:
