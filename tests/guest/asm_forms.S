/* Small functions whose translated forms the budget and resume tests look at:
   a counted loop, a function that returns to a PR it loaded itself, one that
   calls another, and one whose memory accesses come before and after a trap. */
#include "asm_common.h"
	result_buffer

	.text
	.global	main
	.type	main,@function
main:
	sts.l	pr,@-r15
	mov.l	r14,@-r15
	mov.l	result_at,r14
	bsr	loop_fn
	nop
	out	r1
	mov.l	@r15+,r14
	lds.l	@r15+,pr
	rts
	mov	#0,r0
	.align	2
result_at:	.long	result

	.global	loop_fn
	.type	loop_fn,@function
loop_fn:
	mov	#5,r1
	.global	loop_head
loop_head:
	dt	r1
	.global	loop_branch
loop_branch:
	bf	loop_head
	rts
	nop

	.global	pr_fn
	.type	pr_fn,@function
pr_fn:
	lds	r4,pr
	rts
	nop

	.global	idle_fn
	.type	idle_fn,@function
idle_fn:
	bra	idle_fn
	nop

	.global	caller_fn
	.type	caller_fn,@function
caller_fn:
	sts.l	pr,@-r15
	.global	caller_call
caller_call:
	bsr	loop_fn
	nop
	lds.l	@r15+,pr
	rts
	nop

/* Loads @r4, stores r5 there, traps (the tests' machine may change what the
   memory's fast paths allow), stores r6 there and loads it back into r0.
   Only the tests call it. */
	.global	window_fn
	.type	window_fn,@function
window_fn:
	mov.l	@r4,r1
	mov.l	r5,@r4
	trapa	#0x20
	mov.l	r6,@r4
	rts
	mov.l	@r4,r0
