	.file	"vectors.S"
! The exception vectors and their stubs. Linked to run at 0x8C000000 and
! copied there by the start-up code in four pieces, so the system-call words
! that the boot ROM leaves at 0x8C0000B0-0x8C0000E0 are never overwritten.
! The save slots and handler words are plain data in this area: the title
! writes the handler addresses at start-up and the vector code reads them.

	.section .vectors,"ax"
	.global	vec_rte, vec_call_rte, vec_general, vec_tlb, vec_interrupt, vec_call_interrupt
	.global	vec_general_handler, vec_tlb_handler, vec_interrupt_handler

! 0x000: returns from the current exception.
	.type	vec_rte,@function
vec_rte:
	rte
	nop

! 0x004: calls the routine at 0xac004000 with r4 = 0x200, r5 = 3, then returns
! from the exception.
	.type	vec_call_rte,@function
vec_call_rte:
	sts.l	pr,@-r15
	mov.l	r0,@-r15
	mov.l	r4,@-r15
	mov.l	r5,@-r15
	mov.l	.Lroutine_a,r0
	mov.w	.Larg_a,r4
	mov	#3,r5
	jsr	@r0
	nop
	mov.l	@r15+,r5
	mov.l	@r15+,r4
	mov.l	@r15+,r0
	lds.l	@r15+,pr
	rte
	nop
.Larg_a:
	.word	0x200
.Lroutine_a:
	.long	0xac004000
	.long	0

! 0x100: general exception (TRAPA among them).
	.org	0x100
	.type	vec_general,@function
vec_general:
	mov.l	r1,@-r15
	mov	r0,r1
	mova	vec_general_slot,r0
	mov.l	r1,@r0
	mov.l	.Lexpevt_g,r1
	mov.l	@r1,r1
	mov.l	.Levent_g,r0
	mov.l	r1,@r0
	mov.l	vec_general_handler,r1
	mov.l	vec_general_slot,r0
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	jmp	@r1
	nop
.Lexpevt_g:
	.long	0xff000024
vec_general_slot:
	.long	0
.Levent_g:
	.long	0x8c102264
vec_general_handler:
	.long	0

! 0x400: TLB miss.
	.org	0x400
	.type	vec_tlb,@function
vec_tlb:
	mov.l	r1,@-r15
	mov	r0,r1
	mova	vec_tlb_slot,r0
	mov.l	r1,@r0
	mov.l	.Lexpevt_t,r1
	mov.l	@r1,r1
	mov.l	.Levent_t,r0
	mov.l	r1,@r0
	mov.l	vec_tlb_handler,r1
	mov.l	vec_tlb_slot,r0
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	jmp	@r1
	nop
.Lexpevt_t:
	.long	0xff000024
vec_tlb_slot:
	.long	0
.Levent_t:
	.long	0x8c102264
vec_tlb_handler:
	.long	0

! 0x600: interrupts. Six instructions, then the dispatch shared with 0x60c.
	.org	0x600
	.type	vec_interrupt,@function
vec_interrupt:
	nop
	nop
	nop
	nop
	bra	vec_dispatch
	nop

! 0x60c: calls the routine at 0xac004000 with r4 = 0x200, r5 = 2, then the
! interrupt dispatch.
	.type	vec_call_interrupt,@function
vec_call_interrupt:
	sts.l	pr,@-r15
	mov.l	r0,@-r15
	mov.l	r4,@-r15
	mov.l	r5,@-r15
	mov.l	.Lroutine_b,r0
	mov.w	.Larg_b,r4
	mov	#2,r5
	jsr	@r0
	nop
	mov.l	@r15+,r5
	mov.l	@r15+,r4
	mov.l	@r15+,r0
	lds.l	@r15+,pr
vec_dispatch:
	mov.l	r1,@-r15
	mov	r0,r1
	mova	vec_interrupt_slot,r0
	mov.l	r1,@r0
	mov.l	.Lintevt,r1
	mov.l	@r1,r1
	mov.l	.Levent_i,r0
	mov.l	r1,@r0
	mov.l	vec_interrupt_handler,r1
	mov.l	vec_interrupt_slot,r0
	nop
	nop
	nop
	jmp	@r1
	nop
.Lintevt:
	.long	0xff000028
.Levent_i:
	.long	0x8c102264
.Lroutine_b:
	.long	0xac004000
vec_interrupt_slot:
	.long	0
.Larg_b:
	.word	0x200
	.word	0
vec_interrupt_handler:
	.long	0
	.global	vec_end
vec_end:
