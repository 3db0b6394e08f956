/* Integer instructions and control forms that GCC does not emit, or emits
   rarely: carries and overflows, division steps, byte compares, variable
   shifts, GBR-relative byte operations, TAS.B, post-increment and
   pre-decrement with one register, delayed conditional branches, both
   jump-table forms, BSRF/BRAF, a tail branch into another function, a
   tiny callee, and a callee that returns past its call. Runs under qemu-sh4. */
#include "asm_common.h"
	result_buffer

	.text
	.global	main
	.type	main,@function
main:
	sts.l	pr,@-r15
	mov.l	r14,@-r15
	mov.l	r8,@-r15
	mov.l	result_at,r14

	/* word 0: mov.l r1,@-r1 stores the decremented value (qemu: the old
	   one); the word is the stored value less the new r1, 0 here, 4 there. */
	mov.l	scratch_at,r1
	add	#16,r1
	mov.l	r1,@-r1
	mov.l	@r1,r2
	sub	r1,r2
	out	r2
	/* 1-2: mov.l @r1+,r1 keeps the loaded value. */
	mov.l	scratch_at,r1
	mov.l	k_1234,r2
	mov.l	r2,@r1
	mov.l	@r1+,r1
	out	r1
	mov.l	scratch_at,r1
	mov.b	@r1+,r1
	out	r1

	/* 3-8: carries, borrows and overflow. */
	clrt
	mov	#-1,r1
	mov	#1,r2
	addc	r2,r1
	movt	r3
	out	r1
	out	r3
	mov	#0,r1
	mov	#1,r2
	subc	r2,r1
	movt	r3
	out	r1
	out	r3
	mov.l	k_max,r1
	mov	#1,r2
	addv	r2,r1
	movt	r3
	out	r3
	mov.l	k_min,r1
	subv	r2,r1
	movt	r3
	out	r3
	/* 9-10: negc with T set. */
	sett
	mov	#5,r1
	negc	r1,r2
	movt	r3
	out	r2
	out	r3

	/* 11-12: unsigned 64/32 division: DIV0U, 32 x (ROTCL, DIV1). */
	mov.l	k_hi,r1
	mov.l	k_lo,r2
	mov.l	k_div,r3
	div0u
	.rept	32
	rotcl	r2
	div1	r3,r1
	.endr
	rotcl	r2
	out	r2
	out	r1
	/* 13: signed 32/16 division with DIV0S. */
	mov.l	k_sdividend,r1
	mov.l	k_sdivisor,r3
	shll16	r3
	div0s	r3,r1
	.rept	16
	div1	r3,r1
	.endr
	exts.w	r1,r1
	rotcl	r1
	addc	r0,r1
	exts.w	r1,r1
	out	r1

	/* 14-15: cmp/str. */
	mov.l	k_str1,r1
	mov.l	k_str2,r2
	cmp/str	r1,r2
	movt	r3
	out	r3
	mov.l	k_1234,r2
	cmp/str	r1,r2
	movt	r3
	out	r3
	/* 16-21: shad and shld with -32, 32 and -1. */
	mov.l	k_min,r1
	mov	#-32,r2
	mov	r1,r3
	shad	r2,r3
	out	r3
	mov	r1,r3
	shld	r2,r3
	out	r3
	mov	#32,r2
	mov	r1,r3
	shad	r2,r3
	out	r3
	mov	#-1,r2
	mov	r1,r3
	shad	r2,r3
	out	r3
	mov	r1,r3
	shld	r2,r3
	out	r3
	mov	#5,r2
	mov.l	k_1234,r3
	shld	r2,r3
	out	r3
	/* 22-28: shuffles and rotates. */
	mov.l	k_1234,r1
	mov.l	k_str1,r2
	xtrct	r1,r2
	out	r2
	swap.b	r1,r2
	out	r2
	swap.w	r1,r2
	out	r2
	sett
	mov	r1,r2
	rotcr	r2
	out	r2
	rotcl	r2
	rotcl	r2
	movt	r3
	out	r2
	mov.l	k_min,r2
	rotl	r2
	out	r2
	rotr	r2
	rotr	r2
	out	r2

	/* 29-34: multiplies and MAC.L, without and with saturation. */
	mov.l	k_min,r1
	mov	#-3,r2
	dmuls.l	r1,r2
	sts	mach,r3
	out	r3
	sts	macl,r3
	out	r3
	dmulu.l	r1,r2
	sts	mach,r3
	out	r3
	mov.l	k_mac,r1
	clrmac
	clrs
	mov	r1,r2
	mac.l	@r1+,@r2+
	mac.l	@r1+,@r2+
	sts	mach,r3
	out	r3
	sts	macl,r3
	out	r3
	mov.l	k_mac,r1
	clrmac
	sets
	mov	r1,r2
	.rept	4
	mac.l	@r1+,@r2+
	.endr
	clrs
	sts	mach,r3
	out	r3
	/* 35-37: muls.w, mulu.w, mul.l */
	mov.l	k_min,r1
	mov	#-2,r2
	muls.w	r2,r2
	sts	macl,r3
	out	r3
	mulu.w	r2,r2
	sts	macl,r3
	out	r3
	mov.l	k_1234,r1
	mul.l	r1,r1
	sts	macl,r3
	out	r3

	/* 38-42: GBR-relative byte operations and TAS.B. */
	mov.l	scratch_at,r1
	ldc	r1,gbr
	mov	#0x5A,r0
	mov.b	r0,@(3,gbr)
	mov	#3,r0
	or.b	#0x81,@(r0,gbr)
	and.b	#0xF3,@(r0,gbr)
	xor.b	#0x0F,@(r0,gbr)
	tst.b	#0x40,@(r0,gbr)
	movt	r3
	out	r3
	mov.b	@(3,gbr),r0
	out	r0
	stc	gbr,r3
	sub	r1,r3
	out	r3
	mov	#0,r0
	mov.b	r0,@r1
	tas.b	@r1
	movt	r3
	out	r3
	tas.b	@r1
	movt	r3
	mov.b	@r1,r2
	out	r2
	out	r3

	/* 44-45: delayed conditional branches: count to 10 with bf/s. */
	mov	#10,r1
	mov	#0,r2
1:	dt	r1
	bf/s	1b
	add	#3,r2
	out	r2
	mov	#0,r2
	mov	#4,r1
2:	add	#1,r2
	cmp/eq	r2,r1
	bt/s	3f
	add	#0,r0
	bra	2b
	nop
3:	out	r2

	/* 46-53: jump tables, relative (mova, mov.b, braf) and absolute (mov.l, jmp). */
	mov	#0,r8
4:	mov	r8,r4
	bsr	rel_switch
	nop
	out	r0
	add	#1,r8
	mov	#4,r1
	cmp/hs	r1,r8
	bf	4b
	mov	#0,r8
5:	mov	r8,r4
	bsr	abs_switch
	nop
	out	r0
	add	#1,r8
	mov	#4,r1
	cmp/hs	r1,r8
	bf	5b

	/* 54-55: bsrf and a braf to a computed place. */
	mov.l	k_bsrf,r1
	bsrf	r1
	mov	#21,r4
bsrf_base:
	out	r0
	mov	#2,r4
	mov.l	k_braf,r1
	braf	r1
	mov	#9,r0
braf_base:
	mov	#100,r0
braf_target:
	add	r4,r0
	out	r0

	/* 56: a call to a tiny function (emitted inline). */
	mov	#7,r4
	bsr	tiny
	nop
	out	r0
	/* 57: a function that ends by branching into another one's start. */
	mov	#5,r4
	bsr	tail_into
	nop
	out	r0
	/* 58-59: a callee that returns past its call skips the next call. */
	mov	#1,r0
	bsr	skip_return
	nop
	bsr	tiny
	mov	#40,r4
	out	r0
	bsr	tiny
	mov	#50,r4
	out	r0

	/* 60: sign extension of byte and word loads. */
	mov.l	scratch_at,r1
	mov	#-128,r2
	mov.b	r2,@r1
	mov.b	@r1,r3
	out	r3
	mov.w	k_word,r3
	out	r3
	/* 62: pref of an ordinary address does nothing. */
	pref	@r1
	mov.b	@r1,r3
	out	r3
	/* 63: a function that runs on into the next one. */
	mov	#3,r4
	bsr	run_on
	nop
	out	r0

	mov.l	@r15+,r8
	mov.l	@r15+,r14
	lds.l	@r15+,pr
	rts
	mov	#0,r0
k_word:	.word	-2000
	.align	2
result_at:	.long	result
scratch_at:	.long	scratch
k_1234:	.long	0x12345678
k_max:	.long	0x7FFFFFFF
k_min:	.long	0x80000000
k_hi:	.long	0x00000003
k_lo:	.long	0x9ABCDEF0
k_div:	.long	0x00012345
k_sdividend:	.long	-1000
k_sdivisor:	.long	7
k_str1:	.long	0xAA34BBCC
k_str2:	.long	0x11342233
k_mac:	.long	mac_data
k_bsrf:	.long	bsrf_fn - bsrf_base
k_braf:	.long	braf_target - braf_base

	.global	rel_switch
	.type	rel_switch,@function
rel_switch:
	mov	#3,r1
	cmp/hi	r1,r4
	bt	9f
	mova	6f,r0
	mov.b	@(r0,r4),r4
	braf	r4
	nop
5:	.align	2
6:	.byte	7f-5b, 8f-5b, 10f-5b, 11f-5b
7:	rts
	mov	#11,r0
8:	rts
	mov	#22,r0
10:	rts
	mov	#33,r0
11:	rts
	mov	#44,r0
9:	rts
	mov	#-1,r0

	.global	abs_switch
	.type	abs_switch,@function
abs_switch:
	mov	#3,r1
	cmp/hi	r1,r4
	bt	9f
	mova	6f,r0
	shll2	r4
	mov.l	@(r0,r4),r4
	jmp	@r4
	nop
	.align	2
6:	.long	7f, 8f, 10f, 11f
7:	rts
	mov	#55,r0
8:	rts
	mov	#66,r0
10:	rts
	mov	#77,r0
11:	rts
	mov	#88,r0
9:	rts
	mov	#-1,r0

	.global	bsrf_fn
	.type	bsrf_fn,@function
bsrf_fn:
	rts
	add	#1,r4
	.global	tiny
	.type	tiny,@function
tiny:
	mov	r4,r0
	rts
	add	r0,r0

	.global	tail_into
	.type	tail_into,@function
tail_into:
	add	#10,r4
	bra	tail_target
	nop
	.global	run_on
	.type	run_on,@function
run_on:
	add	#1,r4
	.global	tail_target
	.type	tail_target,@function
tail_target:
	mov	r4,r0
	rts
	shll	r0

	.global	skip_return
	.type	skip_return,@function
skip_return:
	sts	pr,r1
	add	#4,r1
	lds	r1,pr
	rts
	nop

	.section .data
	.align	2
mac_data:	.long	0x7FFFFFFF, 0x40000000, 0x7FFFFFFF, 0x7FFFFFFF
scratch:	.space	64
