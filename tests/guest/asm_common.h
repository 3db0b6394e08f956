/* Shared by the assembly conformance programs: r14 walks the result buffer. */
	.macro	out reg
	mov.l	\reg,@r14
	add	#4,r14
	.endm

	.macro	result_buffer
	.section .bss
	.align	2
	.global	result
result:	.space	1024
	.section .rodata
	.align	2
	.global	result_bytes
result_bytes:	.long	1024
	.text
	.endm
