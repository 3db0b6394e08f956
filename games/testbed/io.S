	.file	"io.S"
! The interrupt dispatch and the small processor helpers that the disc and
! peripheral code uses.

	.text
	.align	2
! The handler word of the interrupt vector points here, entered with R1 on
! the stack and INTEVT kept at 0x8c102264. The timer's code (0x400) goes on
! in the tick handler, which pops R1 itself, and so does an entry while
! neither of the system ASIC's ends that the title waits for is pending (the
! vector entered on purpose). Those ends, the GD-ROM's (bit 14 of ISTNRM)
! and the Maple DMA's (bit 12), are acknowledged and counted, then the
! handler returns.
	.global	irq_dispatch
	.type	irq_dispatch,@function
irq_dispatch:
	mov.l	r0,@-r15
	mov.l	.Lirq_event,r0
	mov.l	@r0,r0
	mov.w	.Lirq_timer,r1
	cmp/eq	r1,r0
	bt	.Lirq_tick_go
	mov.l	.Lirq_istnrm,r1
	mov.l	@r1,r0
	mov.w	.Lirq_ours,r1
	tst	r1,r0
	bf	.Lirq_holly
.Lirq_tick_go:
	mov.l	.Lirq_tick,r1
	jmp	@r1
	mov.l	@r15+,r0
.Lirq_holly:
	mov.l	r2,@-r15
	mov.l	r3,@-r15
	mov.l	.Lirq_istnrm,r1
	mov.w	.Lirq_gd_bit,r2
	tst	r2,r0
	bt	.Lirq_maple
	mov.l	r2,@r1
	mov.l	.Lirq_gd_count,r3
	mov.l	@r3,r2
	add	#1,r2
	mov.l	r2,@r3
.Lirq_maple:
	mov.w	.Lirq_maple_bit,r2
	tst	r2,r0
	bt	.Lirq_done
	mov.l	r2,@r1
	mov.l	.Lirq_maple_count,r3
	mov.l	@r3,r2
	add	#1,r2
	mov.l	r2,@r3
.Lirq_done:
	mov.l	@r15+,r3
	mov.l	@r15+,r2
	mov.l	@r15+,r0
	mov.l	@r15+,r1
	rte
	nop
.Lirq_timer:	.word	0x400
.Lirq_ours:	.word	0x5000
.Lirq_gd_bit:	.word	0x4000
.Lirq_maple_bit:	.word	0x1000
	.align	2
.Lirq_event:	.long	0x8c102264
.Lirq_tick:	.long	k_tick_handler
.Lirq_istnrm:	.long	0xa05f6900
.Lirq_gd_count:	.long	gd_irqs
.Lirq_maple_count:	.long	maple_irqs

! Opens the interrupt mask; returns the SR it had.
	.global	irq_open
	.type	irq_open,@function
irq_open:
	stc	sr,r0
	mov.l	.Lio_open,r1
	and	r0,r1
	ldc	r1,sr
	rts
	nop
	.align	2
.Lio_open:	.long	0xffffff0f

! Puts back the SR that irq_open returned.
	.global	irq_restore
	.type	irq_restore,@function
irq_restore:
	ldc	r4,sr
	rts
	nop

! Waits for the machine's next event.
	.global	cpu_sleep
	.type	cpu_sleep,@function
cpu_sleep:
	sleep
	rts
	nop

	.data
	.align	2
	.global	gd_irqs, maple_irqs
gd_irqs:	.long	0
maple_irqs:	.long	0
