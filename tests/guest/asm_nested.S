/* A function whose range holds another registered function: outer runs
   inner's code as its own, by running on into it and by a branch to its
   start, while main also calls inner directly. */
#include "asm_common.h"
	result_buffer

	.text
	.global	main
	.type	main,@function
main:
	sts.l	pr,@-r15
	mov.l	r14,@-r15
	mov.l	result_at,r14
	mov	#3,r4
	bsr	outer
	mov	#0,r5
	out	r0
	mov	#0,r4
	bsr	outer
	mov	#0,r5
	out	r0
	mov	#5,r4
	bsr	inner
	mov	#1,r5
	out	r0
	mov.l	@r15+,r14
	lds.l	@r15+,pr
	rts
	mov	#0,r0
	.align	2
result_at:	.long	result

/* outer(n): with n > 0 adds 7 to r5 and runs on into inner; with n = 0 sets
   n = 9, r5 = 100 and branches to inner's start from past inner's end. */
	.global	outer
	.type	outer,@function
outer:
	tst	r4,r4
	bt	.Lo_zero
	add	#7,r5
/* inner(n, base): base + 3 * n, counted in a loop. */
	.global	inner
	.type	inner,@function
inner:
	mov	r5,r0
.Li_loop:
	tst	r4,r4
	bt	.Li_done
	add	#3,r0
	bra	.Li_loop
	add	#-1,r4
.Li_done:
	rts
	nop
.Lo_zero:
	mov	#9,r4
	bra	inner
	mov	#100,r5
