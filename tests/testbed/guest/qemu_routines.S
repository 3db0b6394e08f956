	.file	"qemu_routines.S"
! Runs some of the test title's routines (those that need no privilege) in
! user mode under qemu-sh4, with the inputs the title gives them, and writes
! their results to standard output as little-endian words:
!   0-9    trunc_table over 1.5, -2.5, 3e9, NaN, -3e9 (single, then double)
!   10-16  float_mix of 3 and 1.5 with 7
!   17-23  float_mix of NaN and 1 with -7
!   24     fp_mode_run(10)
!   25-27  to_bcd(59), to_bcd(7), from_bcd(0x59)
!   28-29  divide(1000, 7): quotient and remainder
	.text
	.global	_start
_start:
	mov.l	.Lstack,r15
	mov.l	.Lfpscr,r0
	lds	r0,fpscr
	mov.l	.Lout,r8
	mov.l	.Lout,r9
	add	#96,r9

	mov.l	.Lfloats,r4
	mov	#5,r5
	mov	r8,r6
	mov.l	.Ltrunc,r0
	jsr	@r0
	nop

	mov.l	.Lpair1,r4
	mov	r8,r5
	add	#40,r5
	mov	#7,r6
	mov.l	.Lmix,r0
	jsr	@r0
	nop

	mov.l	.Lpair2,r4
	mov	r8,r5
	add	#68,r5
	mov	#-7,r6
	mov.l	.Lmix,r0
	jsr	@r0
	nop

	mov	#10,r4
	mov.l	.Lmode,r0
	jsr	@r0
	nop
	mov.l	r0,@(0,r9)

	mov	#59,r4
	mov.l	.Lto_bcd,r0
	jsr	@r0
	nop
	mov.l	r0,@(4,r9)
	mov	#7,r4
	mov.l	.Lto_bcd,r0
	jsr	@r0
	nop
	mov.l	r0,@(8,r9)
	mov	#0x59,r4
	mov.l	.Lfrom_bcd,r0
	jsr	@r0
	nop
	mov.l	r0,@(12,r9)

	mov.w	.L1000,r4
	mov	#7,r5
	mov.l	.Ldivide,r0
	jsr	@r0
	nop
	mov.l	r0,@(16,r9)
	mov.l	r1,@(20,r9)

	mov	#4,r3
	mov	#1,r4
	mov	r8,r5
	mov	#120,r6
	trapa	#0x13
	mov	#1,r3
	mov	#0,r4
	trapa	#0x13
.L1000:	.word	1000
	.align	2
.Lstack:	.long	stack_top
.Lfpscr:	.long	0x00040001
.Lout:		.long	results
.Lfloats:	.long	floats
.Lpair1:	.long	pair1
.Lpair2:	.long	pair2
.Ltrunc:	.long	trunc_table
.Lmix:		.long	float_mix
.Lmode:		.long	fp_mode_run
.Lto_bcd:	.long	to_bcd
.Lfrom_bcd:	.long	from_bcd
.Ldivide:	.long	divide

	.data
	.align	2
floats:	.long	0x3fc00000, 0xc0200000, 0x4f32d05e, 0x7fc00000, 0xcf32d05e
pair1:	.long	0x40400000, 0x3fc00000
pair2:	.long	0x7fc00000, 0x3f800000
	.global	trap_count
trap_count:	.long	0
results:	.space	120
	.align	3
	.space	4096
stack_top:
