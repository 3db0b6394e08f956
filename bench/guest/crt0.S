/* Start-up of the benchmark workloads, linked at 0x0C010000.

   kavri-recomp enters bench_run (the link address) with its own stack and
   return address; bench_run_alt, 0x40 bytes further on, is the same with
   bench_mode = 1 (work that only the console side can do, such as store
   queues). Under qemu-sh4 _start sets a stack, runs bench_run and writes
   bench_result to standard output. */
	.macro	run_main mode
	mov	#\mode,r2
	mov.l	1f,r1
	mov.l	r2,@r1
	sts.l	pr,@-r15
	mov.l	2f,r1
	lds	r1,fpscr
	mov.l	3f,r0
	jsr	@r0
	nop
	lds.l	@r15+,pr
	rts
	nop
	.align 2
1:	.long bench_mode
2:	.long 0x00080000
3:	.long main
	.endm

	.section .text.unlikely.bench_start,"ax"
	.global bench_run
	.type	bench_run,@function
bench_run:
	run_main 0
	.size	bench_run,.-bench_run

	.org	0x40
	.global bench_run_alt
	.type	bench_run_alt,@function
bench_run_alt:
	run_main 1
	.size	bench_run_alt,.-bench_run_alt

	.text
	.global _start
	.type	_start,@function
_start:
	mov.l	stack_top,r15
	mov.l	run_address,r0
	jsr	@r0
	nop
	mov	#4,r3
	mov	#1,r4
	mov.l	result_address,r5
	mov	#64,r6
	trapa	#0x13
	mov	#1,r3
	mov	#0,r4
	trapa	#0x13
2:	bra	2b
	nop
	.align 2
stack_top:	.long bench_stack_top
run_address:	.long bench_run
result_address:	.long bench_result

	.section .bss
	.align 4
	.global bench_result
bench_result:	.space 64
	.global bench_mode
bench_mode:	.space 4
	.space 65536
bench_stack_top:
