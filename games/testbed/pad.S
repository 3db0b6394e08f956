	.file	"pad.S"
! The controller part's interrupt handler and its wait for a condition
! reply.

	.text
	.align	2
! Put in the interrupt vector's handler word while the controller part
! runs; entered as irq_dispatch is, with R1 on the stack. The end of Maple
! DMA (ISTNRM bit 12) is acknowledged and counted in pad_polls, and the
! handler returns; anything else goes on to gfx_irq, which takes the
! graphics core's interrupts and hands the rest to irq_dispatch.
	.global	pad_irq
	.type	pad_irq,@function
pad_irq:
	mov.l	r0,@-r15
	mov.l	r2,@-r15
	mov.l	.Lpad_istnrm,r1
	mov.l	@r1,r0
	mov.l	.Lpad_bit,r2
	and	r2,r0
	tst	r0,r0
	bt	.Lpad_other
	mov.l	r0,@r1
	mov.l	.Lpad_polls_i,r1
	mov.l	@r1,r2
	add	#1,r2
	mov.l	r2,@r1
	mov.l	@r15+,r2
	mov.l	@r15+,r0
	mov.l	@r15+,r1
	rte
	nop
.Lpad_other:
	mov.l	@r15+,r2
	mov.l	@r15+,r0
	mov.l	.Lpad_next,r1
	jmp	@r1
	nop
	.align	2
.Lpad_istnrm:	.long	0xa05f6900
.Lpad_bit:	.long	0x00001000
.Lpad_polls_i:	.long	pad_polls
.Lpad_next:	.long	gfx_irq

! Waits until pad_polls differs from R4, at most 200,000 sleeps, and returns
! pad_polls with the interrupt mask put back. As gfx_wait does, it opens the
! mask with R0-R2 (which the handlers keep on the stack) at 0 and calls
! pad_take at once, and counts its sleeps in a register no handler keeps:
! however many sleeps each mode needs, the handlers write the same words.
	.global	pad_wait
	.type	pad_wait,@function
pad_wait:
	sts.l	pr,@-r15
	stc	sr,r7
	mov.l	.Lpad_open,r6
	and	r7,r6
	mov.l	.Lpad_polls_w,r5
	mov.l	.Lpad_passes,r3
	mov	#0,r0
	mov	#0,r1
	mov	#0,r2
	ldc	r6,sr
	bsr	pad_take
	nop
.Lpad_check:
	mov.l	@r5,r6
	cmp/eq	r4,r6
	bf	.Lpad_done
	dt	r3
	bt	.Lpad_done
	sleep
	bra	.Lpad_check
	nop
.Lpad_done:
	ldc	r7,sr
	lds.l	@r15+,pr
	rts
	mov	r6,r0
	.align	2
.Lpad_open:	.long	0xffffff0f
.Lpad_polls_w:	.long	pad_polls
.Lpad_passes:	.long	200000

! Does nothing: its entry is where translated code takes the interrupt that
! is already pending when pad_wait opens the mask.
	.global	pad_take
	.type	pad_take,@function
pad_take:
	rts
	nop

	.data
	.align	2
	.global	pad_polls
pad_polls:	.long	0
