/* Two functions that hand control to each other by branches to their starts,
   1,000,000 times, before the last one returns to the original caller. */
#include "asm_common.h"
	result_buffer

	.text
	.global	main
	.type	main,@function
main:
	sts.l	pr,@-r15
	mov.l	r14,@-r15
	mov.l	result_at,r14
	mov.l	k_count,r4
	mov	#0,r5
	bsr	ping
	nop
	out	r5
	out	r4
	mov.l	@r15+,r14
	lds.l	@r15+,pr
	rts
	mov	#0,r0
	.align	2
result_at:	.long	result
k_count:	.long	500000

	.global	ping
	.type	ping,@function
ping:
	add	#1,r5
	dt	r4
	bt	1f
	bra	pong
	nop
1:	rts
	nop

	.global	pong
	.type	pong,@function
pong:
	add	#2,r5
	bra	ping
	nop
