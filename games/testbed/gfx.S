	.file	"gfx.S"
! The graphics part's interrupt handler and its store-queue unit.

	.text
	.align	2
! Put in the interrupt vector's handler word while the graphics part runs;
! entered as irq_dispatch is, with R1 on the stack. The PowerVR core's and
! channel-2 DMA's interrupts (ISTNRM bits 0-2 end of render, 6 YUV, 7-10
! and 21 list ends, 19 channel-2 end) are acknowledged, added to gfx_seen
! and counted in gfx_irqs, and the handler returns; anything else goes on
! to irq_dispatch.
	.global	gfx_irq
	.type	gfx_irq,@function
gfx_irq:
	mov.l	r0,@-r15
	mov.l	r2,@-r15
	mov.l	.Lgfx_istnrm,r1
	mov.l	@r1,r0
	mov.l	.Lgfx_bits,r2
	and	r2,r0
	tst	r0,r0
	bt	.Lgfx_other
	mov.l	r0,@r1
	mov.l	.Lgfx_seen,r1
	mov.l	@r1,r2
	or	r0,r2
	mov.l	r2,@r1
	mov.l	.Lgfx_count,r1
	mov.l	@r1,r2
	add	#1,r2
	mov.l	r2,@r1
	mov.l	@r15+,r2
	mov.l	@r15+,r0
	mov.l	@r15+,r1
	rte
	nop
.Lgfx_other:
	mov.l	@r15+,r2
	mov.l	@r15+,r0
	mov.l	.Lgfx_next,r1
	jmp	@r1
	nop
	.align	2
.Lgfx_istnrm:	.long	0xa05f6900
.Lgfx_bits:	.long	0x002807c7
.Lgfx_seen:	.long	gfx_seen
.Lgfx_count:	.long	gfx_irqs
.Lgfx_next:	.long	irq_dispatch

! Sends R5 words from R4 to the TA FIFO by 32-bit stores (0xb0000000 on).
	.global	gfx_ta_stores
	.type	gfx_ta_stores,@function
gfx_ta_stores:
	mov.l	.Lgfx_fifo,r1
.Lgfx_store:
	mov.l	@r4+,r0
	dt	r5
	mov.l	r0,@r1
	bf/s	.Lgfx_store
	add	#4,r1
	rts
	nop

! Sends R5 32-byte units from R4 to the TA through store queue 0, whose area
! QACR0 names: each unit copied into the queue and flushed with PREF.
	.global	gfx_sq_units
	.type	gfx_sq_units,@function
gfx_sq_units:
	mov.l	.Lgfx_sq0,r3
.Lgfx_unit:
	mov	r3,r1
	mov	#8,r2
.Lgfx_copy:
	mov.l	@r4+,r0
	dt	r2
	mov.l	r0,@r1
	bf/s	.Lgfx_copy
	add	#4,r1
	pref	@r3
	dt	r5
	bf	.Lgfx_unit
	rts
	nop
	.align	2
.Lgfx_fifo:	.long	0xb0000000
.Lgfx_sq0:	.long	0xe0000000

! Waits until every bit of R4 is in gfx_seen, at most 200,000 sleeps, and
! returns gfx_seen & R4 with the interrupt mask put back. Interrupts already
! pending are taken as soon as the mask opens, and by the latest at the entry
! of gfx_take, called at once: so interpreted and translated code take them
! before the same instruction, and with R0-R2 (which the handlers keep on
! the stack) 0 either way.
	.global	gfx_wait
	.type	gfx_wait,@function
gfx_wait:
	sts.l	pr,@-r15
	stc	sr,r7
	mov.l	.Lgfx_open,r6
	and	r7,r6
	mov.l	.Lgfx_seen_w,r5
	mov.l	.Lgfx_passes,r3
	mov	#0,r0
	mov	#0,r1
	mov	#0,r2
	ldc	r6,sr
	bsr	gfx_take
	nop
.Lgfx_check:
	mov.l	@r5,r6
	and	r4,r6
	cmp/eq	r4,r6
	bt	.Lgfx_done
	dt	r3
	bt	.Lgfx_done
	sleep
	bra	.Lgfx_check
	nop
.Lgfx_done:
	ldc	r7,sr
	lds.l	@r15+,pr
	rts
	mov	r6,r0
	.align	2
.Lgfx_open:	.long	0xffffff0f
.Lgfx_seen_w:	.long	gfx_seen
.Lgfx_passes:	.long	200000

! Does nothing: its entry is where translated code takes a pending interrupt.
	.global	gfx_take
	.type	gfx_take,@function
gfx_take:
	rts
	nop

	.data
	.align	2
	.global	gfx_seen, gfx_irqs
gfx_seen:	.long	0
gfx_irqs:	.long	0
