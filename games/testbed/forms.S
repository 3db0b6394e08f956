	.file	"forms.S"
! Routines of the test title, each written to show particular translated
! forms: the critical-section wrapper, pair moves under SZ, pointer calls,
! floating-point routines, the system loop, inlined and run-on callees, nested
! functions, the cache set-up, store queues, the trampoline, block copies, BCD
! conversions and the serial port.

	.text
	.align	2

! The interrupt level: returns the old IMASK in r0 and sets it to r4.
	.global	set_level
	.type	set_level,@function
set_level:
	stc	sr,r1
	mov	r1,r0
	shlr2	r0
	shlr2	r0
	and	#15,r0
	mov.l	.Lsl_mask,r2
	and	r2,r1
	mov	r4,r3
	shll2	r3
	shll2	r3
	or	r3,r1
	rts
	ldc	r1,sr
	.align	2
.Lsl_mask:	.long	0xffffff0f

! Critical section: runs the routine in r4 with r5 as its argument at
! interrupt level 15, the outermost entry keeping the old level. Keeps dr0
! around the call with a pair move under SZ.
	.global	critical
	.type	critical,@function
critical:
	sts.l	pr,@-r15
	mov.l	r8,@-r15
	mov.l	r9,@-r15
	mov	r4,r8
	mov	r5,r9
	mov.l	.Lcr_nest,r1
	mov.l	@r1,r0
	tst	r0,r0
	bf	.Lcr_nested
	bsr	set_level
	mov	#15,r4
	mov.l	.Lcr_kept,r1
	mov.l	r0,@r1
.Lcr_nested:
	mov.l	.Lcr_nest,r1
	mov.l	@r1,r0
	add	#1,r0
	mov.l	r0,@r1
	fschg
	fmov	dr0,@-r15
	fschg
	jsr	@r8
	mov	r9,r4
	fschg
	fmov	@r15+,dr0
	fschg
	mov.l	.Lcr_nest,r1
	mov.l	@r1,r2
	add	#-1,r2
	mov.l	r2,@r1
	tst	r2,r2
	bf	.Lcr_out
	mov.l	r0,@-r15
	mov.l	.Lcr_kept,r1
	bsr	set_level
	mov.l	@r1,r4
	mov.l	@r15+,r0
.Lcr_out:
	mov.l	@r15+,r9
	mov.l	@r15+,r8
	lds.l	@r15+,pr
	rts
	nop
	.align	2
.Lcr_nest:	.long	crit_nest
.Lcr_kept:	.long	crit_level

! Pair moves: copies r6 pairs of words from r4 to r5 through dr2 under SZ,
! with a pair and a single pushed and popped, and calls itself once for the
! second half. Returns the number of pairs copied.
	.global	fp_pairs
	.type	fp_pairs,@function
fp_pairs:
	sts.l	pr,@-r15
	mov	#0,r0
	tst	r6,r6
	bt	.Lfp_done
	sts	fpscr,r7
	mov.l	r7,@-r15
	fschg
	fmov	dr4,@-r15
	fmov	@r4+,dr2
	fmov	dr2,@r5
	add	#8,r5
	fmov	@r15+,dr4
	fschg
	fmov.s	fr4,@-r15
	fmov.s	@r15+,fr4
	fldi1	fr6
	fadd	fr6,fr6
	lds.l	@r15+,fpscr
	bsr	fp_pairs
	add	#-1,r6
	add	#1,r0
.Lfp_done:
	lds.l	@r15+,pr
	rts
	nop

! Calls the routine whose address is kept in callback_ptr, with r4 passed on.
	.global	call_pointer
	.type	call_pointer,@function
call_pointer:
	mov.l	.Lcp_ptr,r1
	mov.l	@r1,r0
	sts.l	pr,@-r15
	jsr	@r0
	nop
	lds.l	@r15+,pr
	rts
	nop
	.align	2
.Lcp_ptr:	.long	callback_ptr

	.global	callback_double
	.type	callback_double,@function
callback_double:
	mov	r4,r0
	rts
	add	r0,r0

! FTRC in both precisions over r5 floats at r4; each result goes to r6[],
! single first, then the double of the same value. Returns the sum.
	.global	trunc_table
	.type	trunc_table,@function
trunc_table:
	mov	#0,r0
	sts	fpscr,r3
.Ltt_loop:
	tst	r5,r5
	bt	.Ltt_end
	fmov.s	@r4+,fr2
	ftrc	fr2,fpul
	sts	fpul,r1
	mov.l	r1,@r6
	add	r1,r0
	flds	fr2,fpul
	mov.l	.Ltt_pr,r2
	or	r3,r2
	lds	r2,fpscr
	fcnvsd	fpul,dr4
	ftrc	dr4,fpul
	lds	r3,fpscr
	sts	fpul,r1
	mov.l	r1,@(4,r6)
	add	r1,r0
	add	#8,r6
	bra	.Ltt_loop
	add	#-1,r5
.Ltt_end:
	rts
	nop
	.align	2
.Ltt_pr:	.long	0x00080000

! Float mix over the two singles at r4 and r4+4, results to r5[0..6]:
! difference, product, a*b+c by FMAC, quotient, FLOAT of r6, and the T bits
! of a > b and a == b.
	.global	float_mix
	.type	float_mix,@function
float_mix:
	fmov.s	@r4,fr4
	add	#4,r4
	fmov.s	@r4,fr5
	fmov	fr4,fr6
	fsub	fr5,fr6
	fmov.s	fr6,@r5
	add	#4,r5
	fmov	fr4,fr6
	fmul	fr5,fr6
	fmov.s	fr6,@r5
	add	#4,r5
	fmov	fr4,fr0
	fmov	fr4,fr7
	fmac	fr0,fr5,fr7
	fmov.s	fr7,@r5
	add	#4,r5
	fmov	fr4,fr6
	fdiv	fr5,fr6
	fmov.s	fr6,@r5
	add	#4,r5
	lds	r6,fpul
	float	fpul,fr6
	fmov.s	fr6,@r5
	add	#4,r5
	fcmp/gt	fr5,fr4
	movt	r0
	mov.l	r0,@r5
	add	#4,r5
	fcmp/eq	fr5,fr4
	movt	r0
	rts
	mov.l	r0,@r5

! Floating-point mode run: makes FPSCR 0x40000 for the body, keeps the
! caller's FPSCR and restores it. Returns the bits of r4 / 3 in single.
	.global	fp_mode_run
	.type	fp_mode_run,@function
fp_mode_run:
	sts	fpscr,r3
	mov.l	.Lfm_mode,r1
	lds	r1,fpscr
	lds	r4,fpul
	float	fpul,fr2
	mov	#3,r1
	lds	r1,fpul
	float	fpul,fr3
	fdiv	fr3,fr2
	fmov.s	fr2,@-r15
	mov.l	@r15+,r0
	rts
	lds	r3,fpscr
	.align	2
.Lfm_mode:	.long	0x00040000

! The system loop: calls sys_step for each index 0 to 19, waits until the
! two pairs of busy words are 0, calls sys_final, then jumps to sys_after.
	.global	system_loop
	.type	system_loop,@function
system_loop:
	sts.l	pr,@-r15
	mov.l	r8,@-r15
	mov	#0,r8
.Lsy_each:
	mov.l	.Lsy_step,r0
	jsr	@r0
	mov	r8,r4
	add	#1,r8
	mov	#20,r1
	cmp/ge	r1,r8
	bf	.Lsy_each
	mov.l	.Lsy_busy,r2
.Lsy_wait1:
	mov.l	@r2,r0
	mov.l	@(4,r2),r1
	or	r1,r0
	tst	r0,r0
	bf	.Lsy_wait1
.Lsy_wait2:
	mov.l	@(8,r2),r0
	mov.l	@(12,r2),r1
	or	r1,r0
	tst	r0,r0
	bf	.Lsy_wait2
	mov.l	.Lsy_final,r0
	jsr	@r0
	nop
	mov.l	@r15+,r8
	lds.l	@r15+,pr
	mov.l	.Lsy_after,r1
	jmp	@r1
	nop
	.align	2
.Lsy_step:	.long	sys_step
.Lsy_busy:	.long	sys_busy
.Lsy_final:	.long	sys_final
.Lsy_after:	.long	sys_after

	.global	sys_step
	.type	sys_step,@function
sys_step:
	mov.l	.Lss_sum,r1
	mov.l	@r1,r0
	add	r4,r0
	rts
	mov.l	r0,@r1
	.align	2
.Lss_sum:	.long	sys_sum

	.global	sys_final
	.type	sys_final,@function
sys_final:
	mov.l	.Lsf_sum,r1
	mov.l	@r1,r0
	shll	r0
	rts
	mov.l	r0,@r1
	.align	2
.Lsf_sum:	.long	sys_sum

	.global	sys_after
	.type	sys_after,@function
sys_after:
	mov.l	.Lsa_sum,r1
	mov.l	@r1,r0
	rts
	add	#1,r0
	.align	2
.Lsa_sum:	.long	sys_sum

! A two-instruction callee that the caller copies inline.
	.global	tiny_load
	.type	tiny_load,@function
tiny_load:
	rts
	mov.l	@r4,r0

! Finds the index of the word equal to r5 in the r6 words at r4 (-1 if none),
! each word read through tiny_load.
	.global	find_word
	.type	find_word,@function
find_word:
	sts.l	pr,@-r15
	mov.l	r8,@-r15
	mov.l	r9,@-r15
	mov	r4,r8
	mov	#0,r9
.Lfw_next:
	cmp/ge	r6,r9
	bt	.Lfw_none
	mov	r8,r4
	bsr	tiny_load
	nop
	cmp/eq	r5,r0
	bt	.Lfw_found
	add	#4,r8
	bra	.Lfw_next
	add	#1,r9
.Lfw_none:
	mov	#-1,r9
.Lfw_found:
	mov	r9,r0
	mov.l	@r15+,r9
	mov.l	@r15+,r8
	lds.l	@r15+,pr
	rts
	nop

! r0 := r4 + the word at +516 of the object at [current_object] when r4 >= 0,
! else 0x7fffffff; then runs on into clamp_tail.
	.global	clamp_base
	.type	clamp_base,@function
clamp_base:
	cmp/pz	r4
	bf/s	.Lcb_neg
	mov.l	.Lcb_max,r0
	mov.l	.Lcb_obj,r1
	mov.l	@r1,r1
	mov.w	.Lcb_off,r2
	add	r2,r1
	mov.l	@r1,r0
	add	r4,r0
.Lcb_neg:
	mov	r0,r1
	.global	clamp_tail
	.type	clamp_tail,@function
clamp_tail:
	mov	r1,r0
	rts
	nop
.Lcb_off:	.word	516
	.align	2
.Lcb_max:	.long	0x7fffffff
.Lcb_obj:	.long	current_object

! A game-state step with a second registered entry inside it: state_step
! counts the flags at r4[0..3] (two loops). With some flag set it drops its
! frame and runs on into state_inner's start with the count; with none it
! goes on past that start, into the calls loop with its own frame (no call
! is made). state_inner calls the handler through a register once per count.
	.global	state_step
	.type	state_step,@function
state_step:
	sts.l	pr,@-r15
	mov.l	r8,@-r15
	mov.l	r9,@-r15
	mov	#0,r8
	mov	#4,r1
.Lst_count:
	mov.l	@r4+,r0
	tst	r0,r0
	bt	.Lst_skip
	add	#1,r8
.Lst_skip:
	dt	r1
	bf	.Lst_count
	tst	r8,r8
	bf	.Lst_some
	bra	.Lst_common
	mov	r8,r4
.Lst_some:
	mov	r8,r4
	mov.l	@r15+,r9
	mov.l	@r15+,r8
	lds.l	@r15+,pr
	.global	state_inner
	.type	state_inner,@function
state_inner:
	sts.l	pr,@-r15
	mov.l	r8,@-r15
	mov.l	r9,@-r15
.Lst_common:
	mov	#0,r9
	mov	r4,r8
.Lst_calls:
	tst	r8,r8
	bt	.Lst_end
	mov.l	.Lst_handler,r0
	jsr	@r0
	mov	r9,r4
	mov	r0,r9
	bra	.Lst_calls
	add	#-1,r8
.Lst_end:
	mov	r9,r0
	mov.l	@r15+,r9
	mov.l	@r15+,r8
	lds.l	@r15+,pr
	rts
	nop
	.align	2
.Lst_handler:	.long	state_handler

	.global	state_handler
	.type	state_handler,@function
state_handler:
	mov	r4,r0
	rts
	add	#3,r0

! Resets the words at r4[0..7], calls sys_final, then jumps through a
! register to the start of sys_after.
	.global	reset_and_jump
	.type	reset_and_jump,@function
reset_and_jump:
	sts.l	pr,@-r15
	mov	#0,r0
	mov	#8,r1
.Lrj_clear:
	mov.l	r0,@r4
	dt	r1
	bf/s	.Lrj_clear
	add	#4,r4
	mov.l	.Lrj_final,r0
	jsr	@r0
	nop
	lds.l	@r15+,pr
	mov.l	.Lrj_after,r2
	jmp	@r2
	nop
	.align	2
.Lrj_final:	.long	sys_final
.Lrj_after:	.long	sys_after

! Cache set-up: with interrupts masked turns on the operand cache with its
! RAM half (CCR bits 0x21), then ends in a jump to oc_ram_fill.
	.global	cache_ram_on
	.type	cache_ram_on,@function
cache_ram_on:
	stc	sr,r3
	mov	r3,r0
	or	#0xf0,r0
	ldc	r0,sr
	mov.l	.Lco_ccr,r1
	mov.l	@r1,r0
	or	#0x21,r0
	mov.l	r0,@r1
	ldc	r3,sr
	mov.l	.Lco_fill,r0
	jmp	@r0
	nop
	.align	2
.Lco_ccr:	.long	0xff00001c
.Lco_fill:	.long	oc_ram_fill

! Copies 512 bytes from oc_source to the operand-cache RAM at 0x7c002c40 and
! returns the sum of the words read back.
	.global	oc_ram_fill
	.type	oc_ram_fill,@function
oc_ram_fill:
	mov.l	.Lof_src,r4
	mov.l	.Lof_dst,r5
	mov	r5,r6
	mov.w	.Lof_count,r1
.Lof_copy:
	mov.l	@r4+,r0
	mov.l	r0,@r5
	dt	r1
	bf/s	.Lof_copy
	add	#4,r5
	mov.w	.Lof_count,r1
	mov	#0,r0
.Lof_sum:
	mov.l	@r6+,r2
	dt	r1
	bf/s	.Lof_sum
	add	r2,r0
	rts
	nop
.Lof_count:	.word	128
	.align	2
.Lof_src:	.long	oc_source
.Lof_dst:	.long	0x7c002c40

! Store-queue burst: sets QACR0 and QACR1 for the area of r4, writes eight words
! (r5 + i * 0x01010101) through store queue 0 and flushes it with PREF.
	.global	sq_burst
	.type	sq_burst,@function
sq_burst:
	mov	r4,r0
	shlr16	r0
	shlr8	r0
	and	#0x1c,r0
	mov.l	.Lsq_qacr0,r1
	mov.l	r0,@r1
	mov.l	r0,@(4,r1)
	mov.l	.Lsq_addr_mask,r1
	and	r4,r1
	mov.l	.Lsq_base,r2
	or	r2,r1
	mov	r1,r3
	mov.l	.Lsq_step,r6
	mov	r5,r0
	mov.l	r0,@r1
	add	r6,r0
	mov.l	r0,@(4,r1)
	add	r6,r0
	mov.l	r0,@(8,r1)
	add	r6,r0
	mov.l	r0,@(12,r1)
	add	r6,r0
	mov.l	r0,@(16,r1)
	add	r6,r0
	mov.l	r0,@(20,r1)
	add	r6,r0
	mov.l	r0,@(24,r1)
	add	r6,r0
	mov.l	r0,@(28,r1)
	pref	@r3
	rts
	nop
	.align	2
.Lsq_qacr0:	.long	0xff000038
.Lsq_addr_mask:	.long	0x03ffffe0
.Lsq_base:	.long	0xe0000000
.Lsq_step:	.long	0x01010101

! Store-queue transfer: reads MMUCR, sends the r5 32-byte blocks at r4 through
! both queues to r6 (QACR0 and QACR1 set for r6's area), calling the block
! hooks of sq_hooks (two per block, one per pass), in two loops.
	.global	sq_transfer
	.type	sq_transfer,@function
sq_transfer:
	sts.l	pr,@-r15
	mov.l	r8,@-r15
	mov.l	r9,@-r15
	mov.l	r10,@-r15
	mov.l	r11,@-r15
	mov.l	.Lsx_mmucr,r1
	mov.l	@r1,r11
	mov	r4,r8
	mov	r5,r9
	mov	r6,r10
	mov	r6,r0
	shlr16	r0
	shlr8	r0
	and	#0x1c,r0
	mov.l	.Lsx_qacr0,r1
	mov.l	r0,@r1
	mov.l	r0,@(4,r1)
.Lsx_block:
	mov.l	.Lsx_mask,r1
	and	r10,r1
	mov.l	.Lsx_base,r2
	or	r2,r1
	mov	#8,r3
.Lsx_word:
	mov.l	@r8+,r0
	mov.l	r0,@r1
	dt	r3
	bf/s	.Lsx_word
	add	#4,r1
	add	#-32,r1
	pref	@r1
	mov.l	.Lsx_hooks,r0
	mov.l	@r0,r0
	jsr	@r0
	mov	r10,r4
	mov.l	.Lsx_hooks,r0
	mov.l	@(4,r0),r0
	jsr	@r0
	mov	r10,r4
	add	#32,r10
	dt	r9
	bf	.Lsx_block
	mov.l	.Lsx_hooks,r0
	mov.l	@(8,r0),r0
	jsr	@r0
	mov	r11,r4
	mov.l	@r15+,r11
	mov.l	@r15+,r10
	mov.l	@r15+,r9
	mov.l	@r15+,r8
	lds.l	@r15+,pr
	rts
	nop
	.align	2
.Lsx_mmucr:	.long	0xff000010
.Lsx_qacr0:	.long	0xff000038
.Lsx_mask:	.long	0x03ffffe0
.Lsx_base:	.long	0xe1000000
.Lsx_hooks:	.long	sq_hooks

	.global	sq_hook_count
	.type	sq_hook_count,@function
sq_hook_count:
	mov.l	.Lsh_count,r1
	mov.l	@r1,r0
	add	#1,r0
	rts
	mov.l	r0,@r1
	.align	2
.Lsh_count:	.long	sq_hook_calls

! The trampoline: pushes r4 and jumps to r2 | r3, dropping the push in the
! delay slot.
	.global	trampoline
	.type	trampoline,@function
trampoline:
	mov.l	r4,@-r15
	or	r3,r2
	jmp	@r2
	add	#4,r15

! Calls callback_double through the trampoline with r4 passed on.
	.global	via_trampoline
	.type	via_trampoline,@function
via_trampoline:
	sts.l	pr,@-r15
	mov.l	.Lvt_hi,r2
	mov.l	.Lvt_lo,r3
	bsr	trampoline
	nop
	lds.l	@r15+,pr
	rts
	nop
	.align	2
.Lvt_hi:	.long	0x8c000000
.Lvt_lo:	.long	callback_double - 0x8c000000

! Cache maintenance: with interrupts masked reads CCR and runs nine loops of
! cache-block instructions over the r5 lines from r4; restores SR. Returns
! the CCR value read.
	.global	cache_walk
	.type	cache_walk,@function
cache_walk:
	stc	sr,r7
	mov	r7,r0
	or	#0xf0,r0
	ldc	r0,sr
	mov.l	.Lcw_ccr,r1
	mov.l	@r1,r6
	mov	r4,r1
	mov	r5,r2
.Lcw1:	ocbwb	@r1
	dt	r2
	bf/s	.Lcw1
	add	#32,r1
	mov	r4,r1
	mov	r5,r2
.Lcw2:	ocbp	@r1
	dt	r2
	bf/s	.Lcw2
	add	#32,r1
	mov	r4,r1
	mov	r5,r2
.Lcw3:	ocbi	@r1
	dt	r2
	bf/s	.Lcw3
	add	#32,r1
	mov	r4,r1
	mov	r5,r2
.Lcw4:	pref	@r1
	dt	r2
	bf/s	.Lcw4
	add	#32,r1
	mov	r4,r1
	mov	r5,r2
.Lcw5:	ocbwb	@r1
	dt	r2
	bf/s	.Lcw5
	add	#32,r1
	mov	r4,r1
	mov	r5,r2
.Lcw6:	ocbp	@r1
	dt	r2
	bf/s	.Lcw6
	add	#32,r1
	mov	r4,r1
	mov	r5,r2
.Lcw7:	ocbi	@r1
	dt	r2
	bf/s	.Lcw7
	add	#32,r1
	mov	r4,r1
	mov	r5,r2
.Lcw8:	ocbwb	@r1
	dt	r2
	bf/s	.Lcw8
	add	#32,r1
	mov	r4,r1
	mov	r5,r2
.Lcw9:	ocbp	@r1
	dt	r2
	bf/s	.Lcw9
	add	#32,r1
	ldc	r7,sr
	rts
	mov	r6,r0
	.align	2
.Lcw_ccr:	.long	0xff00001c

! Block copy of r6 units from r5 to r4 with interrupts masked: bytes when r7
! is 1, words when 2, longs otherwise. Each loop ends in BF/S.
	.global	block_copy
	.type	block_copy,@function
block_copy:
	stc	sr,r3
	mov	r3,r0
	or	#0xf0,r0
	ldc	r0,sr
	tst	r6,r6
	bt	.Lbc_done
	mov	#1,r0
	cmp/eq	r0,r7
	bt	.Lbc_bytes
	mov	#2,r0
	cmp/eq	r0,r7
	bt	.Lbc_words
.Lbc_longs:
	mov.l	@r5+,r0
	dt	r6
	mov.l	r0,@r4
	bf/s	.Lbc_longs
	add	#4,r4
	bra	.Lbc_done
	nop
.Lbc_words:
	mov.w	@r5+,r0
	dt	r6
	mov.w	r0,@r4
	bf/s	.Lbc_words
	add	#2,r4
	bra	.Lbc_done
	nop
.Lbc_bytes:
	mov.b	@r5+,r0
	dt	r6
	mov.b	r0,@r4
	bf/s	.Lbc_bytes
	add	#1,r4
.Lbc_done:
	rts
	ldc	r3,sr

! The title's division routine: r0 := r4 / r5, r1 := r4 mod r5, unsigned
! (r5 not 0): 32 division steps, then the remainder from the quotient.
	.global	divide
	.type	divide,@function
divide:
	mov	r4,r0
	mov	#0,r1
	div0u
	.rept	32
	rotcl	r0
	div1	r5,r1
	.endr
	rotcl	r0
	mul.l	r0,r5
	sts	macl,r1
	mov	r4,r2
	sub	r1,r2
	rts
	mov	r2,r1

! Binary to BCD, two digits: (v / 10) * 16 + v mod 10.
	.global	to_bcd
	.type	to_bcd,@function
to_bcd:
	sts.l	pr,@-r15
	bsr	divide
	mov	#10,r5
	shll2	r0
	shll2	r0
	add	r1,r0
	lds.l	@r15+,pr
	rts
	nop

! BCD to binary: (v >> 4) * 10 + (v & 15).
	.global	from_bcd
	.type	from_bcd,@function
from_bcd:
	sts.l	pr,@-r15
	mov	r4,r0
	and	#15,r0
	mov	r0,r2
	mov	r4,r1
	shlr2	r1
	shlr2	r1
	mov	#10,r3
	mulu.w	r1,r3
	sts	macl,r0
	add	r2,r0
	lds.l	@r15+,pr
	rts
	nop

! Serial port set-up: stops no module clock (STBCR byte cleared of bit 3),
! waits 0x50000 passes, sets the port up and keeps its base in serial_base.
	.global	serial_setup
	.type	serial_setup,@function
serial_setup:
	mov.l	.Lss_stbcr,r1
	mov.b	@r1,r0
	and	#0xf7,r0
	mov.b	r0,@r1
	mov.l	.Lss_passes,r2
.Lss_wait:
	dt	r2
	bf	.Lss_wait
	mov.l	.Lss_base,r1
	mov.l	.Lss_keep,r2
	mov.l	r1,@r2
	mov	#0,r0
	mov.w	r0,@(8,r1)
	mov.w	r0,@r1
	mov	#1,r0
	mov.b	r0,@(4,r1)
	mov	#6,r0
	mov.w	r0,@(24,r1)
	mov	#0x30,r0
	rts
	mov.w	r0,@(8,r1)
	.align	2
.Lss_stbcr:	.long	0xffc00004
.Lss_passes:	.long	0x50000
.Lss_base:	.long	0xffe80000
.Lss_keep:	.long	serial_base

! Sends the byte in r4: waits for room in the FIFO, writes it, clears the
! empty flags, and waits for the end of transmission.
	.global	serial_put
	.type	serial_put,@function
serial_put:
	mov.l	.Lsp_keep,r1
	mov.l	@r1,r1
.Lsp_room:
	mov.w	@(16,r1),r0
	tst	#0x20,r0
	bt	.Lsp_room
	mov	r4,r0
	mov.b	r0,@(12,r1)
	mov.w	@(16,r1),r0
	and	#0x9f,r0
	mov.w	r0,@(16,r1)
.Lsp_end:
	mov.w	@(16,r1),r0
	tst	#0x40,r0
	bt	.Lsp_end
	rts
	nop
	.align	2
.Lsp_keep:	.long	serial_base

! Receives one byte: polls for data for at most r4 passes; -1 when none came,
! -2 on a receive error.
	.global	serial_get
	.type	serial_get,@function
serial_get:
	mov.l	.Lsg_keep,r1
	mov.l	@r1,r1
.Lsg_poll:
	mov.w	@(16,r1),r0
	tst	#0x9c,r0
	bf	.Lsg_error
	tst	#0x03,r0
	bf	.Lsg_data
	dt	r4
	bf	.Lsg_poll
	rts
	mov	#-1,r0
.Lsg_error:
	mov.w	@(16,r1),r0
	and	#0x63,r0
	mov.w	r0,@(16,r1)
	mov.w	@(16,r1),r0
	tst	#0x9c,r0
	bf	.Lsg_error
	rts
	mov	#-2,r0
.Lsg_data:
	add	#20,r1
	mov.b	@r1,r0
	rts
	extu.b	r0,r0
	.align	2
.Lsg_keep:	.long	serial_base

! Prints the zero-terminated string at r4.
	.global	serial_text
	.type	serial_text,@function
serial_text:
	sts.l	pr,@-r15
	mov.l	r8,@-r15
	mov	r4,r8
.Lst_char:
	mov.b	@r8+,r4
	tst	r4,r4
	bt	.Lst_done
	bsr	serial_put
	nop
	bra	.Lst_char
	nop
.Lst_done:
	mov.l	@r15+,r8
	lds.l	@r15+,pr
	rts
	nop

! Prints r4 as eight hexadecimal digits.
	.global	serial_hex
	.type	serial_hex,@function
serial_hex:
	sts.l	pr,@-r15
	mov.l	r8,@-r15
	mov.l	r9,@-r15
	mov	r4,r8
	mov	#8,r9
.Lsh_digit:
	mov	r8,r4
	shlr16	r4
	shlr8	r4
	shlr2	r4
	shlr2	r4
	mov	#10,r1
	cmp/hs	r1,r4
	bt/s	.Lsh_letter
	add	#48,r4
	bra	.Lsh_send
	nop
.Lsh_letter:
	add	#7,r4
.Lsh_send:
	bsr	serial_put
	nop
	shll2	r8
	dt	r9
	bf/s	.Lsh_digit
	shll2	r8
	mov.l	@r15+,r9
	mov.l	@r15+,r8
	lds.l	@r15+,pr
	rts
	nop

! Waits until the G2 FIFO status shows the FIFO empty.
	.global	g2_fifo_wait
	.type	g2_fifo_wait,@function
g2_fifo_wait:
	mov.l	.Lg2_ffst,r1
.Lg2_poll:
	mov.l	@r1,r0
	tst	#0x11,r0
	bf	.Lg2_poll
	rts
	nop
	.align	2
.Lg2_ffst:	.long	0xa05f688c

! Traps: TRAPA #0x21, then TRAPA #0x30. Returns the trap count; the handler
! keeps the SPC of the last one, which names raise_traps_after.
	.global	raise_traps
	.type	raise_traps,@function
raise_traps:
	trapa	#0x21
	trapa	#0x30
	.global	raise_traps_after
raise_traps_after:
	mov.l	.Lrt_count,r1
	rts
	mov.l	@r1,r0
	.align	2
.Lrt_count:	.long	trap_count

! Tables that lie among the code. The translator reads them as code from their
! symbols; the title only reads them as data.
	.global	digit_weights
	.type	digit_weights,@function
digit_weights:
	.word	0xe001, 0xe102, 0x8c20, 0xe304
	.global	bit_masks
	.type	bit_masks,@function
bit_masks:
	.word	0x0009, 0x0000, 0x00ff, 0x0f0f

	.data
	.align	2
	.global	crit_nest, crit_level, callback_ptr, sys_busy, sys_sum, current_object
	.global	sq_hooks, sq_hook_calls, serial_base, oc_source
crit_nest:	.long	0
crit_level:	.long	0
callback_ptr:	.long	callback_double
sys_busy:	.long	0, 0, 0, 0
sys_sum:	.long	0
current_object:	.long	0
sq_hooks:	.long	sq_hook_count, sq_hook_count, sq_hook_count
sq_hook_calls:	.long	0
serial_base:	.long	0
oc_source:
	.rept	128
	.long	0x01020304 + (. - oc_source) * 0x10001
	.endr
