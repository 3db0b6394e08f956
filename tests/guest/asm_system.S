/* What qemu's user mode cannot run: SR writes with bank and mask changes,
   the banked registers, control registers, RTE, MAC.W, FSCA, FSRRA, the
   double forms with odd register numbers, pair moves between the banks,
   cache and store-queue instructions. Compared between the translated code
   and the interpreter only. */
#include "asm_common.h"
	result_buffer

	.macro	outf freg
	fmov.s	\freg,@r14
	add	#4,r14
	.endm

	.text
	.global	main
	.type	main,@function
main:
	sts.l	pr,@-r15
	mov.l	r14,@-r15
	mov.l	result_at,r14

	/* 0-5: STC SR merges T; an SR write that flips RB exchanges R0-R7. */
	stc	sr,r8
	sett
	stc	sr,r1
	clrt
	stc	sr,r2
	sub	r2,r1
	out	r1
	mov	#11,r0
	mov	#22,r1
	mov.l	k_rb,r3
	or	r8,r3
	ldc	r3,sr
	mov	#33,r0
	stc	r0_bank,r2
	out	r2
	ldc	r8,sr
	out	r0
	out	r1
	mov	#44,r2
	ldc	r2,r1_bank
	ldc	r3,sr
	mov	r1,r9
	ldc	r8,sr
	out	r9
	/* LDC.L @Rm+,SR: the increment follows the bank change. */
	mov.l	k_rb,r3
	or	r8,r3
	mov.l	r3,@-r15
	mov	r15,r1
	ldc.l	@r1+,sr
	stc	r1_bank,r9
	mov	r1,r10
	ldc	r8,sr
	sub	r15,r9
	out	r9
	add	#4,r15
	/* 6: an IMASK change forces the next budget test. */
	mov	#0,r2
	mov	#3,r4
1:	mov.l	k_imask,r3
	or	r8,r3
	ldc	r3,sr
	ldc	r8,sr
	dt	r4
	bf/s	1b
	add	#1,r2
	out	r2

	/* 7-12: control registers, plain moves. */
	mov.l	k_1234,r1
	ldc	r1,gbr
	ldc	r1,vbr
	ldc	r1,ssr
	ldc	r1,spc
	ldc	r1,dbr
	stc	gbr,r2
	out	r2
	stc	vbr,r2
	out	r2
	stc.l	ssr,@-r15
	mov.l	@r15+,r2
	out	r2
	stc	spc,r2
	out	r2
	stc	dbr,r2
	out	r2
	stc	sgr,r2
	out	r2

	/* 13-14: RTE without a machine goes on at SPC with SR from SSR. */
	mov.l	k_after_rte,r1
	ldc	r1,spc
	sett
	stc	sr,r1
	ldc	r1,ssr
	clrt
	bsr	do_rte
	mov	#1,r5
after_rte:
	movt	r2
	out	r2
	out	r5

	/* 15-18: MAC.W, wrapping and saturating. */
	mov.l	k_macw,r1
	clrmac
	clrs
	mov	r1,r2
	mac.w	@r1+,@r2+
	mac.w	@r1+,@r2+
	sts	mach,r3
	out	r3
	sts	macl,r3
	out	r3
	mov.l	k_macw,r1
	clrmac
	mov.l	k_macl_near,r3
	lds	r3,macl
	sets
	mov	r1,r2
	mac.w	@r1+,@r2+
	clrs
	sts	mach,r3
	out	r3
	sts	macl,r3
	out	r3

	/* 19-23: FSCA from the table, FSRRA, FIPR and FTRV under PR = 0. */
	mov	#0,r0
	lds	r0,fpscr
	mov.l	k_angle,r1
	lds	r1,fpul
	fsca	fpul,dr2
	outf	fr2
	outf	fr3
	mov.l	k_four,r1
	lds	r1,fpul
	fsts	fpul,fr4
	fsrra	fr4
	outf	fr4
	fldi1	fr8
	fldi1	fr9
	fldi1	fr10
	fldi1	fr11
	fipr	fv8,fv8
	outf	fr11
	frchg
	fldi1	fr0
	fldi1	fr5
	fldi1	fr10
	fldi1	fr15
	fldi1	fr1
	frchg
	fldi1	fr12
	fldi1	fr13
	fldi0	fr14
	fldi1	fr15
	ftrv	xmtrx,fv12
	outf	fr12

	/* 24-27: odd register numbers under PR = 1 name the even pair;
	   FMOV FR3,FR4 under SZ = 1 copies XD2 into DR4. */
	mov.l	k_pr,r0
	lds	r0,fpscr
	mov	#3,r1
	lds	r1,fpul
	float	fpul,dr2
	mov	#5,r1
	lds	r1,fpul
	float	fpul,dr4
	fadd	fr3,fr5
	outf	fr4
	outf	fr5
	mov.l	k_sz,r0
	lds	r0,fpscr
	frchg
	mov.l	k_four,r1
	lds	r1,fpul
	fcnvsd	fpul,dr2
	frchg
	fmov	fr3,fr4
	mov	#0,r0
	lds	r0,fpscr
	outf	fr4
	outf	fr5

	/* 28-30: cache instructions do nothing; MOVCA.L stores R0; a store into
	   the store-queue area and a flush go to the memory object. */
	mov.l	scratch_at,r1
	mov.l	k_1234,r0
	movca.l	r0,@r1
	ocbwb	@r1
	ocbp	@r1
	ocbi	@r1
	mov.l	@r1,r2
	out	r2
	mov.l	k_sq,r1
	mov.l	r0,@(4,r1)
	pref	@r1
	mov.l	@(4,r1),r2
	out	r2

	mov.l	@r15+,r14
	lds.l	@r15+,pr
	rts
	mov	#0,r0
	.align	2
result_at:	.long	result
scratch_at:	.long	scratch
k_rb:	.long	0x20000000
k_imask:	.long	0x000000F0
k_1234:	.long	0x12345678
k_after_rte:	.long	after_rte
k_macw:	.long	macw_data
k_macl_near:	.long	0x7FFFFF00
k_angle:	.long	0x00002000
k_four:	.long	0x40800000
k_pr:	.long	0x00080000
k_sz:	.long	0x00100000
k_sq:	.long	0xE0000000

	.global	do_rte
	.type	do_rte,@function
do_rte:
	rte
	add	#1,r5

	.section .data
	.align	2
macw_data:	.word	0x7FFF, -2, 0x1234, 0
scratch:	.space	64
