/* Single-precision kernels of the floating-point workload, run with
   FPSCR = 0 (PR = 0, SZ = 0, round to nearest); each restores the caller's
   FPSCR before it returns.

   fp_transform(r4 matrix, r5 in, r6 out, r7 count): out[i] = M * in[i] for
   count four-component vectors, M in columns as FTRV's XMTRX holds it,
   written out as FMUL and FMAC, so that it runs the same under qemu-sh4
   (which accepts FTRV only with PR = 1). Returns the sum of the bits of the
   result words.

   fp_transform_ftrv(r4 matrix, r5 in, r6 out, r7 count): the same transform
   with the matrix in the XF bank and FTRV, for the console side only
   (bench_mode = 1); its roundings may differ from the FMAC form.

   fp_dot(r4 a, r5 b, r6 count): the FMAC dot product of two float arrays
   (count a multiple of 4), returned as its bits. */
	.text
	.align 2
	.global fp_transform
	.type	fp_transform,@function
fp_transform:
	sts	fpscr,r3
	mov	#0,r0
	lds	r0,fpscr
	mov	#0,r1
1:	mov	r4,r2
	fmov.s	@r5+,fr0
	fmov.s	@r2+,fr4
	fmul	fr0,fr4
	fmov.s	@r2+,fr5
	fmul	fr0,fr5
	fmov.s	@r2+,fr6
	fmul	fr0,fr6
	fmov.s	@r2+,fr7
	fmul	fr0,fr7
	.rept	3
	fmov.s	@r5+,fr0
	fmov.s	@r2+,fr8
	fmac	fr0,fr8,fr4
	fmov.s	@r2+,fr9
	fmac	fr0,fr9,fr5
	fmov.s	@r2+,fr10
	fmac	fr0,fr10,fr6
	fmov.s	@r2+,fr11
	fmac	fr0,fr11,fr7
	.endr
	add	#16,r6
	fmov.s	fr7,@-r6
	fmov.s	fr6,@-r6
	fmov.s	fr5,@-r6
	fmov.s	fr4,@-r6
	add	#16,r6
	.irp	reg,fr4,fr5,fr6,fr7
	flds	\reg,fpul
	sts	fpul,r0
	add	r0,r1
	.endr
	dt	r7
	bf	1b
	lds	r3,fpscr
	rts
	mov	r1,r0
	.size	fp_transform,.-fp_transform

	.align 2
	.global fp_transform_ftrv
	.type	fp_transform_ftrv,@function
fp_transform_ftrv:
	sts	fpscr,r3
	mov	#0,r0
	lds	r0,fpscr
	frchg
	.irp	reg,fr0,fr1,fr2,fr3,fr4,fr5,fr6,fr7,fr8,fr9,fr10,fr11,fr12,fr13,fr14,fr15
	fmov.s	@r4+,\reg
	.endr
	frchg
	mov	#0,r1
1:	fmov.s	@r5+,fr0
	fmov.s	@r5+,fr1
	fmov.s	@r5+,fr2
	fmov.s	@r5+,fr3
	ftrv	xmtrx,fv0
	add	#16,r6
	fmov.s	fr3,@-r6
	fmov.s	fr2,@-r6
	fmov.s	fr1,@-r6
	fmov.s	fr0,@-r6
	add	#16,r6
	.irp	reg,fr0,fr1,fr2,fr3
	flds	\reg,fpul
	sts	fpul,r0
	add	r0,r1
	.endr
	dt	r7
	bf	1b
	lds	r3,fpscr
	rts
	mov	r1,r0
	.size	fp_transform_ftrv,.-fp_transform_ftrv

	.align 2
	.global fp_dot
	.type	fp_dot,@function
fp_dot:
	sts	fpscr,r3
	mov	#0,r0
	lds	r0,fpscr
	fldi0	fr4
	fldi0	fr5
	shlr2	r6
1:	fmov.s	@r4+,fr0
	fmov.s	@r5+,fr1
	fmac	fr0,fr1,fr4
	fmov.s	@r4+,fr0
	fmov.s	@r5+,fr1
	fmac	fr0,fr1,fr5
	fmov.s	@r4+,fr0
	fmov.s	@r5+,fr1
	fmac	fr0,fr1,fr4
	fmov.s	@r4+,fr0
	fmov.s	@r5+,fr1
	fmac	fr0,fr1,fr5
	dt	r6
	bf	1b
	fadd	fr5,fr4
	flds	fr4,fpul
	sts	fpul,r0
	lds	r3,fpscr
	rts
	nop
	.size	fp_dot,.-fp_dot
