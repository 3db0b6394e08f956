/* The FPU with the mode decided when each instruction runs: single and
   double forms under FPSCR.PR, register and memory pair moves under SZ, the
   XF bank through FRCHG, LDS of FPSCR with an FR change, rounding toward
   zero, FMAC's single rounding, FTRC's saturation, FTRV and FIPR on
   exact inputs. Runs under qemu-sh4. */
#include "asm_common.h"
	result_buffer

	.macro	outf freg
	fmov.s	\freg,@r14
	add	#4,r14
	.endm

	.text
	.global	main
main:
	sts.l	pr,@-r15
	mov.l	r14,@-r15
	mov.l	result_at,r14
	mov	#0,r0
	lds	r0,fpscr

	/* words 0-3: FTRC saturates (word 0 is a NaN: qemu gives 0x7FFFFFFF). */
	mov.l	k_nan,r1
	lds	r1,fpul
	fsts	fpul,fr1
	ftrc	fr1,fpul
	sts	fpul,r2
	out	r2
	mov.l	k_3e9,r1
	lds	r1,fpul
	fsts	fpul,fr1
	ftrc	fr1,fpul
	sts	fpul,r2
	out	r2
	fneg	fr1
	ftrc	fr1,fpul
	sts	fpul,r2
	out	r2
	mov.l	k_m1_5,r1
	lds	r1,fpul
	fsts	fpul,fr1
	ftrc	fr1,fpul
	sts	fpul,r2
	out	r2

	/* 4-12: single arithmetic, compares with a NaN, FABS and FNEG bits. */
	fldi1	fr2
	fldi1	fr3
	fadd	fr3,fr2
	fmul	fr2,fr2
	outf	fr2
	mov.l	k_three,r1
	lds	r1,fpul
	fsts	fpul,fr4
	fldi1	fr5
	fdiv	fr4,fr5
	outf	fr5
	fsqrt	fr4
	outf	fr4
	mov.l	k_nan,r1
	lds	r1,fpul
	fsts	fpul,fr6
	fcmp/eq	fr6,fr6
	movt	r2
	out	r2
	fcmp/gt	fr6,fr2
	movt	r2
	out	r2
	fcmp/gt	fr5,fr2
	movt	r2
	out	r2
	fneg	fr6
	outf	fr6
	fldi0	fr7
	fneg	fr7
	fabs	fr7
	outf	fr7
	mov	#-7,r1
	lds	r1,fpul
	float	fpul,fr8
	outf	fr8

	/* 13: FMAC rounds once: (1 + 2^-12)^2 - (1 + 2^-11) = 2^-24. */
	mov.l	k_fmac_a,r1
	lds	r1,fpul
	fsts	fpul,fr0
	fsts	fpul,fr9
	mov.l	k_fmac_c,r1
	lds	r1,fpul
	fsts	fpul,fr10
	fmac	fr0,fr9,fr10
	outf	fr10

	/* 14: rounding toward zero: 1/3 one unit below the nearest value. */
	mov	#1,r0
	lds	r0,fpscr
	fldi1	fr5
	fdiv	fr4,fr5
	mov	#0,r0
	lds	r0,fpscr
	outf	fr5

	/* 15-24: double precision. */
	mov.l	k_pr,r0
	lds	r0,fpscr
	mov	#3,r1
	lds	r1,fpul
	float	fpul,dr2
	mov	#7,r1
	lds	r1,fpul
	float	fpul,dr4
	fdiv	dr2,dr4
	outf	fr4
	outf	fr5
	fadd	dr2,dr4
	outf	fr4
	outf	fr5
	fsqrt	dr4
	outf	fr4
	outf	fr5
	fcmp/gt	dr2,dr4
	movt	r2
	out	r2
	ftrc	dr4,fpul
	sts	fpul,r2
	out	r2
	fcnvds	dr4,fpul
	sts	fpul,r2
	out	r2
	mov.l	k_three,r1
	lds	r1,fpul
	fcnvsd	fpul,dr6
	outf	fr6

	/* 25-32: SZ = 1 pair moves: memory, XD registers, @Rm+ and @-Rn by 8. */
	mov.l	k_sz,r0
	lds	r0,fpscr
	mov.l	pair_at,r1
	fmov	@r1+,dr8
	fmov	@r1+,xd10
	fmov	xd10,dr12
	fmov	dr8,xd8
	mov.l	pair_out_at,r2
	add	#16,r2
	fmov	dr12,@-r2
	fmov	xd8,@-r2
	mov	#0,r0
	lds	r0,fpscr
	outf	fr8
	outf	fr9
	outf	fr12
	outf	fr13
	mov.l	pair_out_at,r2
	mov.l	@r2+,r3
	out	r3
	mov.l	@r2+,r3
	out	r3
	mov.l	@r2+,r3
	out	r3
	mov.l	@r2+,r3
	out	r3
	/* 33-35: the same FMOV words under SZ = 0 move single words. */
	mov.l	pair_at,r1
	fmov	@r1+,fr9
	fmov	fr9,fr10
	outf	fr10
	mov	r1,r3
	mov.l	pair_at,r2
	sub	r2,r3
	out	r3
	/* FRCHG twice restores both banks; FSCHG flips SZ alone. */
	frchg
	fmov	fr8,fr1
	frchg
	frchg
	frchg
	outf	fr8
	fschg
	sts	fpscr,r3
	fschg
	mov.l	k_mode_bits,r1
	and	r1,r3
	out	r3
	/* 37-38: LDS with a new FR exchanges the banks, the same FR does not. */
	mov.l	k_fr,r0
	lds	r0,fpscr
	outf	fr1
	lds	r0,fpscr
	outf	fr1
	mov	#0,r0
	lds	r0,fpscr

	/* 39-42: FTRV with PR = 1 and FIPR on small integers. */
	frchg
	mov.l	matrix_at,r1
	fmov.s	@r1+,fr0
	fmov.s	@r1+,fr1
	fmov.s	@r1+,fr2
	fmov.s	@r1+,fr3
	fmov.s	@r1+,fr4
	fmov.s	@r1+,fr5
	fmov.s	@r1+,fr6
	fmov.s	@r1+,fr7
	fmov.s	@r1+,fr8
	fmov.s	@r1+,fr9
	fmov.s	@r1+,fr10
	fmov.s	@r1+,fr11
	fmov.s	@r1+,fr12
	fmov.s	@r1+,fr13
	fmov.s	@r1+,fr14
	fmov.s	@r1+,fr15
	frchg
	mov.l	k_pr,r0
	lds	r0,fpscr
	mov.l	matrix_at,r1
	fmov.s	@r1+,fr4
	fmov.s	@r1+,fr5
	fmov.s	@r1+,fr6
	fmov.s	@r1+,fr7
	ftrv	xmtrx,fv4
	outf	fr4
	outf	fr5
	outf	fr6
	outf	fr7
	fipr	fv4,fv4
	outf	fr7
	mov	#0,r0
	lds	r0,fpscr
	mov.l	@r15+,r14
	lds.l	@r15+,pr
	rts
	mov	#0,r0
	.align	2
result_at:	.long	result
pair_at:	.long	pairs
pair_out_at:	.long	pair_out
matrix_at:	.long	matrix
k_nan:	.long	0x7FC00001
k_3e9:	.long	0x4F32D05E
k_m1_5:	.long	0xBFC00000
k_three:	.long	0x40400000
k_fmac_a:	.long	0x3F800800
k_fmac_c:	.long	0xBF801000
k_pr:	.long	0x00080000
k_sz:	.long	0x00100000
k_fr:	.long	0x00200000
k_mode_bits:	.long	0x003C0003

	.section .data
	.align	3
pairs:	.long	0x40091EB8, 0x51EB851F, 0xC0000000, 0x00000001
pair_out:	.space	16
matrix:	.long	0x3F800000, 0x40000000, 0x40400000, 0x40800000
	.long	0x40A00000, 0x40C00000, 0x40E00000, 0x41000000
	.long	0x41100000, 0x41200000, 0x41300000, 0x41400000
	.long	0x41500000, 0x41600000, 0x41700000, 0x41800000
