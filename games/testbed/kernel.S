	.file	"kernel.S"
! The task kernel: the new-frame builder, the kernel calls that switch task,
! the task switcher, the start-up, and the interrupt and trap handlers.
!
! Kernel words (fixed addresses in work RAM):
!   0x8c102264  code of the last exception or interrupt (EXPEVT or INTEVT)
!   0x8c0eb4c4  SR (with T) at the last kernel call
!   0x8c0eb4c8  task record to switch to
!   0x8c0eb4cc  kind of the switch: 0 keeps the floating-point registers too
!   0x8c0eb4d0  SSR and SPC for the third kernel entry (and 0x8c0eb4d4)
!   0x8c119e74  current task record, -1 when there is none
! A task record's first word is the task's saved stack pointer.

	.equ	K_EVENT, 0x8c102264
	.equ	K_SR,    0x8c0eb4c4
	.equ	K_ARG,   0x8c0eb4c8
	.equ	K_KIND,  0x8c0eb4cc
	.equ	K_SSR3,  0x8c0eb4d0
	.equ	K_CUR,   0x8c119e74

	.text
	.align	2

! Port A's data register masked with 0x300 in r0, the 16-bit value in r4.
	.global	k_port_bits
	.type	k_port_bits,@function
k_port_bits:
	mov.l	.Lpdtra,r1
	mov.w	@r1,r4
	mov.w	.Lmask300,r0
	rts
	and	r4,r0
.Lmask300:
	.word	0x300
	.align	2
.Lpdtra:
	.long	0xff800030

! New task frame: r4 + r5 is the top of the task's stack, r6 its start address,
! r7 its argument. Returns the saved stack pointer (top - 260) in r0.
	.global	k_new_frame
	.type	k_new_frame,@function
k_new_frame:
	mov	r4,r1
	add	r5,r1
	mov	r1,r2
	mov	#64,r3
	mov	#0,r0
.Lnf_clear:
	dt	r3
	bf/s	.Lnf_clear
	mov.l	r0,@-r2
	mov.l	r0,@-r2
	mov	r1,r3
	add	#-28,r3
	mov.l	r6,@r3
	mov	r1,r3
	add	#-80,r3
	mov.l	r7,@r3
	stc	sr,r0
	mov	r1,r3
	add	#-32,r3
	mov.l	r0,@r3
	sts	fpscr,r0
	mov	r1,r3
	add	#-8,r3
	mov.l	r0,@r3
	mov	r2,r0
	rts
	nop

! Kernel call, kind 0: switch to the task record in r4, floating point kept.
	.global	k_switch_fp
	.type	k_switch_fp,@function
k_switch_fp:
	mov.l	r0,@-r15
	mov.l	r1,@-r15
	stc	sr,r0
	mov.l	r0,@-r15
	mov.l	.Lk_sr0,r1
	mov.l	r0,@r1
	or	#0xf0,r0
	ldc	r0,sr
	ldc.l	@r15+,ssr
	sts	pr,r0
	ldc	r0,spc
	mov.l	.Lk_arg0,r1
	mov.l	r4,@r1
	mov	#0,r0
	mov.l	.Lk_kind0,r1
	mov.l	r0,@r1
	mov.l	@r15+,r1
	mov.l	.Lswitcher0,r0
	jmp	@r0
	nop
	.align	2
.Lk_sr0:	.long	K_SR
.Lk_arg0:	.long	K_ARG
.Lk_kind0:	.long	K_KIND
.Lswitcher0:	.long	k_switcher

! Kernel call, kind 1: the same without the floating-point registers.
	.global	k_switch
	.type	k_switch,@function
k_switch:
	mov.l	r0,@-r15
	mov.l	r1,@-r15
	stc	sr,r0
	mov.l	r0,@-r15
	mov.l	.Lk_sr1,r1
	mov.l	r0,@r1
	or	#0xf0,r0
	ldc	r0,sr
	ldc.l	@r15+,ssr
	sts	pr,r0
	ldc	r0,spc
	mov.l	.Lk_arg1,r1
	mov.l	r4,@r1
	mov	#1,r0
	mov.l	.Lk_kind1,r1
	mov.l	r0,@r1
	mov.l	@r15+,r1
	mov.l	.Lswitcher1,r0
	jmp	@r0
	nop
	.align	2
.Lk_sr1:	.long	K_SR
.Lk_arg1:	.long	K_ARG
.Lk_kind1:	.long	K_KIND
.Lswitcher1:	.long	k_switcher

! Third entry: SSR and SPC come from the kernel words at 0x8c0eb4d0; the kind
! word is left as it is.
	.global	k_switch_given
	.type	k_switch_given,@function
k_switch_given:
	mov.l	r0,@-r15
	mov.l	.Lk_ssr3,r0
	ldc.l	@r0+,ssr
	ldc.l	@r0+,spc
	mov.l	.Lswitcher3,r0
	jmp	@r0
	nop
	.align	2
.Lk_ssr3:	.long	K_SSR3
.Lswitcher3:	.long	k_switcher

! The task switcher. Entered with r0 pushed, SSR and SPC those of the task
! that stops, the next record at K_ARG and the kind at K_KIND.
	.global	k_switcher
	.type	k_switcher,@function
k_switcher:
	mov.l	@r15+,r0
	sts.l	fpul,@-r15
	sts.l	fpscr,@-r15
	sts.l	pr,@-r15
	sts.l	macl,@-r15
	sts.l	mach,@-r15
	stc.l	gbr,@-r15
	stc.l	spc,@-r15
	stc.l	ssr,@-r15
	mov.l	r14,@-r15
	mov.l	r14,@-r15
	mov.l	r13,@-r15
	mov.l	r12,@-r15
	mov.l	r11,@-r15
	mov.l	r10,@-r15
	mov.l	r9,@-r15
	mov.l	r8,@-r15
	mov.l	r7,@-r15
	mov.l	r6,@-r15
	mov.l	r5,@-r15
	mov.l	r4,@-r15
	mov.l	r3,@-r15
	mov.l	r2,@-r15
	mov.l	r1,@-r15
	mov.l	r0,@-r15
	stc.l	r7_bank,@-r15
	stc.l	r6_bank,@-r15
	stc.l	r5_bank,@-r15
	stc.l	r4_bank,@-r15
	stc.l	r3_bank,@-r15
	stc.l	r2_bank,@-r15
	stc.l	r1_bank,@-r15
	stc.l	r0_bank,@-r15
	mov.l	.Lsw_kind,r0
	mov.l	@r0,r0
	tst	r0,r0
	bf	.Lsw_kept
	sts	fpscr,r0
	mov.l	.Lsw_no_sz_pr,r1
	and	r1,r0
	lds	r0,fpscr
	fmov.s	fr15,@-r15
	fmov.s	fr14,@-r15
	fmov.s	fr13,@-r15
	fmov.s	fr12,@-r15
	fmov.s	fr11,@-r15
	fmov.s	fr10,@-r15
	fmov.s	fr9,@-r15
	fmov.s	fr8,@-r15
	fmov.s	fr7,@-r15
	fmov.s	fr6,@-r15
	fmov.s	fr5,@-r15
	fmov.s	fr4,@-r15
	fmov.s	fr3,@-r15
	fmov.s	fr2,@-r15
	fmov.s	fr1,@-r15
	fmov.s	fr0,@-r15
	mov.l	.Lsw_fr,r1
	or	r1,r0
	lds	r0,fpscr
	fmov.s	fr15,@-r15
	fmov.s	fr14,@-r15
	fmov.s	fr13,@-r15
	fmov.s	fr12,@-r15
	fmov.s	fr11,@-r15
	fmov.s	fr10,@-r15
	fmov.s	fr9,@-r15
	fmov.s	fr8,@-r15
	fmov.s	fr7,@-r15
	fmov.s	fr6,@-r15
	fmov.s	fr5,@-r15
	fmov.s	fr4,@-r15
	fmov.s	fr3,@-r15
	fmov.s	fr2,@-r15
	fmov.s	fr1,@-r15
	fmov.s	fr0,@-r15
.Lsw_kept:
	mov.l	.Lsw_kind,r0
	mov.l	@r0,r0
	mov.l	r0,@-r15
	mov.l	.Lsw_cur,r1
	mov.l	@r1,r4
	mov	#-1,r0
	cmp/eq	r0,r4
	bt	.Lsw_unsaved
	bsr	k_store_sp
	mov	r15,r5
.Lsw_unsaved:
	mov.l	.Lsw_arg,r0
	mov.l	@r0,r4
	mov.l	.Lsw_cur,r1
	mov.l	r4,@r1
	bsr	k_saved_sp
	nop
	mov	r0,r15
	mov.l	@r15+,r0
	tst	r0,r0
	bf	.Lsw_integer
	mov.l	.Lsw_fr,r1
	lds	r1,fpscr
	fmov.s	@r15+,fr0
	fmov.s	@r15+,fr1
	fmov.s	@r15+,fr2
	fmov.s	@r15+,fr3
	fmov.s	@r15+,fr4
	fmov.s	@r15+,fr5
	fmov.s	@r15+,fr6
	fmov.s	@r15+,fr7
	fmov.s	@r15+,fr8
	fmov.s	@r15+,fr9
	fmov.s	@r15+,fr10
	fmov.s	@r15+,fr11
	fmov.s	@r15+,fr12
	fmov.s	@r15+,fr13
	fmov.s	@r15+,fr14
	fmov.s	@r15+,fr15
	mov	#0,r1
	lds	r1,fpscr
	fmov.s	@r15+,fr0
	fmov.s	@r15+,fr1
	fmov.s	@r15+,fr2
	fmov.s	@r15+,fr3
	fmov.s	@r15+,fr4
	fmov.s	@r15+,fr5
	fmov.s	@r15+,fr6
	fmov.s	@r15+,fr7
	fmov.s	@r15+,fr8
	fmov.s	@r15+,fr9
	fmov.s	@r15+,fr10
	fmov.s	@r15+,fr11
	fmov.s	@r15+,fr12
	fmov.s	@r15+,fr13
	fmov.s	@r15+,fr14
	fmov.s	@r15+,fr15
.Lsw_integer:
	ldc.l	@r15+,r0_bank
	ldc.l	@r15+,r1_bank
	ldc.l	@r15+,r2_bank
	ldc.l	@r15+,r3_bank
	ldc.l	@r15+,r4_bank
	ldc.l	@r15+,r5_bank
	ldc.l	@r15+,r6_bank
	ldc.l	@r15+,r7_bank
	mov.l	@r15+,r0
	mov.l	@r15+,r1
	mov.l	@r15+,r2
	mov.l	@r15+,r3
	mov.l	@r15+,r4
	mov.l	@r15+,r5
	mov.l	@r15+,r6
	mov.l	@r15+,r7
	mov.l	@r15+,r8
	mov.l	@r15+,r9
	mov.l	@r15+,r10
	mov.l	@r15+,r11
	mov.l	@r15+,r12
	mov.l	@r15+,r13
	mov.l	@r15+,r14
	mov.l	@r15+,r14
	ldc.l	@r15+,ssr
	ldc.l	@r15+,spc
	ldc.l	@r15+,gbr
	lds.l	@r15+,mach
	lds.l	@r15+,macl
	lds.l	@r15+,pr
	lds.l	@r15+,fpscr
	lds.l	@r15+,fpul
	rte
	nop
	.align	2
.Lsw_kind:	.long	K_KIND
.Lsw_cur:	.long	K_CUR
.Lsw_arg:	.long	K_ARG
.Lsw_no_sz_pr:	.long	0xffe7ffff
.Lsw_fr:	.long	0x00200000

! The saved stack pointer of the record in r4.
	.global	k_saved_sp
	.type	k_saved_sp,@function
k_saved_sp:
	rts
	mov.l	@r4,r0

! Stores r5 as the saved stack pointer of the record in r4.
	.global	k_store_sp
	.type	k_store_sp,@function
k_store_sp:
	mov.l	r5,@r4
	mov	#0,r0
	add	#1,r0
	add	#-1,r0
	rts
	nop

! The timer interrupt: acknowledges channel 0, counts the tick, and switches
! to the task named at preempt_to when one is named, through the kind-0 entry.
	.global	k_tick_handler
	.type	k_tick_handler,@function
k_tick_handler:
	mov.l	@r15+,r1
	mov.l	r0,@-r15
	mov.l	r1,@-r15
	mov.l	r2,@-r15
	mov.l	r3,@-r15
	mov.l	.Ltk_tcr0,r1
	mov.w	@r1,r0
	mov.w	.Ltk_not_unf,r2
	and	r2,r0
	mov.w	r0,@r1
	mov.l	.Ltk_ticks,r1
	mov.l	@r1,r0
	add	#1,r0
	mov.l	r0,@r1
	mov.l	.Ltk_preempt,r1
	mov.l	@r1,r0
	tst	r0,r0
	bt	.Ltk_return
	mov	#0,r2
	mov.l	r2,@r1
	mov.l	.Ltk_arg,r1
	mov.l	r0,@r1
	mov.l	.Ltk_switches,r1
	mov.l	@r1,r0
	add	#1,r0
	mov.l	r0,@r1
	mov.l	@r15+,r3
	mov.l	@r15+,r2
	mov.l	@r15+,r1
	mov.l	@r15+,r0
	bra	k_switch_kind0
	nop
.Ltk_return:
	mov.l	@r15+,r3
	mov.l	@r15+,r2
	mov.l	@r15+,r1
	mov.l	@r15+,r0
	rte
	nop
.Ltk_not_unf:
	.word	0xfeff
	.align	2
.Ltk_tcr0:	.long	0xffd80010
.Ltk_ticks:	.long	tick_count
.Ltk_preempt:	.long	preempt_to
.Ltk_arg:	.long	K_ARG
.Ltk_switches:	.long	preempt_count

! Switch entry for handlers, with SSR and SPC those of the interrupted task
! and the next record at K_ARG: pushes R0 and R1, sets the kind word to 0 and
! goes on in k_switch_kind0_tail.
	.global	k_switch_kind0
	.type	k_switch_kind0,@function
k_switch_kind0:
	mov.l	r0,@-r15
	mov.l	r1,@-r15
	mov	#0,r0
	mov.l	.Lk0_kind,r1
	mov.l	r0,@r1
	bra	k_switch_kind0_tail
	nop
	.align	2
.Lk0_kind:	.long	K_KIND

! Pops R1 and enters the task switcher with R0 still pushed.
	.global	k_switch_kind0_tail
	.type	k_switch_kind0_tail,@function
k_switch_kind0_tail:
	mov.l	@r15+,r1
	bra	k_switcher
	nop

! General exceptions: keeps the trap number and counts the trap.
	.global	k_trap_handler
	.type	k_trap_handler,@function
k_trap_handler:
	mov.l	@r15+,r1
	mov.l	r0,@-r15
	mov.l	r1,@-r15
	mov.l	.Ltr_tra,r1
	mov.l	@r1,r0
	mov.l	.Ltr_last,r1
	mov.l	r0,@r1
	stc	spc,r0
	mov.l	.Ltr_spc,r1
	mov.l	r0,@r1
	mov.l	.Ltr_count,r1
	mov.l	@r1,r0
	add	#1,r0
	mov.l	r0,@r1
	mov.l	@r15+,r1
	mov.l	@r15+,r0
	rte
	nop
	.align	2
.Ltr_tra:	.long	0xff000020
.Ltr_last:	.long	trap_number
.Ltr_count:	.long	trap_count
.Ltr_spc:	.long	trap_spc

! Kernel start-up, reached by a jump from the entry: sets SR (register bank 1,
! interrupts masked) and FPSCR, clears both floating-point banks, clears the
! kernel words through GBR, makes the boot code the current task, calls the
! tick reset, and goes on in the boot code at the address kept in boot_resume.
	.global	k_start
	.type	k_start,@function
k_start:
	mov.l	.Lst_sr_masked,r0
	ldc	r0,sr
	mov.l	.Lst_sr_run,r0
	ldc	r0,sr
	mov.l	.Lst_fpscr,r0
	lds	r0,fpscr
	fldi0	fr0
	fldi0	fr1
	fldi0	fr2
	fldi0	fr3
	fldi0	fr4
	fldi0	fr5
	fldi0	fr6
	fldi0	fr7
	fldi0	fr8
	fldi0	fr9
	fldi0	fr10
	fldi0	fr11
	fldi0	fr12
	fldi0	fr13
	fldi0	fr14
	fldi0	fr15
	frchg
	fldi0	fr0
	fldi0	fr1
	fldi0	fr2
	fldi0	fr3
	fldi0	fr4
	fldi0	fr5
	fldi0	fr6
	fldi0	fr7
	fldi0	fr8
	fldi0	fr9
	fldi0	fr10
	fldi0	fr11
	fldi0	fr12
	fldi0	fr13
	fldi0	fr14
	fldi0	fr15
	frchg
	stc	gbr,r3
	mov.l	.Lst_kwords,r0
	ldc	r0,gbr
	mov	#0,r0
	mov.l	r0,@(0,gbr)
	mov.l	r0,@(4,gbr)
	mov.l	r0,@(8,gbr)
	mov.l	r0,@(12,gbr)
	mov.l	r0,@(16,gbr)
	mov.l	.Lst_cur,r0
	ldc	r0,gbr
	mov.l	.Lst_boot_task,r0
	mov.l	r0,@(0,gbr)
	ldc	r3,gbr
	sts.l	pr,@-r15
	bsr	k_reset_ticks
	nop
	lds.l	@r15+,pr
	mov.l	.Lst_resume,r1
	mov.l	@r1,r0
	mov.l	.Lst_uncached,r1
	or	r1,r0
	jmp	@r0
	nop
	.align	2
.Lst_sr_masked:	.long	0x700000f0
.Lst_sr_run:	.long	0x600000f0
.Lst_fpscr:	.long	0x00040001
.Lst_kwords:	.long	K_SR
.Lst_cur:	.long	K_CUR
.Lst_boot_task:	.long	task_boot
.Lst_resume:	.long	boot_resume
.Lst_uncached:	.long	0x20000000

	.global	k_reset_ticks
	.type	k_reset_ticks,@function
k_reset_ticks:
	mov.l	.Lrt_ticks,r1
	mov	#0,r0
	mov.l	r0,@r1
	mov.l	.Lrt_preempt,r1
	rts
	mov.l	r0,@r1
	.align	2
.Lrt_ticks:	.long	tick_count
.Lrt_preempt:	.long	preempt_to

! Waits with interrupts open until the tick count changes; returns the count.
	.global	k_wait_tick
	.type	k_wait_tick,@function
k_wait_tick:
	mov.l	.Lwt_ticks,r1
	mov.l	@r1,r2
	stc	sr,r0
	mov.l	.Lwt_open,r3
	and	r3,r0
	ldc	r0,sr
.Lwt_spin:
	mov.l	@r1,r3
	cmp/eq	r2,r3
	bt	.Lwt_spin
	stc	sr,r0
	or	#0xf0,r0
	ldc	r0,sr
	rts
	mov	r3,r0
	.align	2
.Lwt_ticks:	.long	tick_count
.Lwt_open:	.long	0xffffff0f

! The idle task: waits with interrupts open, forever, counting its passes.
	.global	k_idle
	.type	k_idle,@function
k_idle:
	stc	sr,r0
	mov.l	.Lid_open,r1
	and	r1,r0
	ldc	r0,sr
	mov.l	.Lid_passes,r1
.Lid_wait:
	mov.l	@r1,r0
	add	#1,r0
	bra	.Lid_wait
	mov.l	r0,@r1
	.align	2
.Lid_open:	.long	0xffffff0f
.Lid_passes:	.long	idle_passes

	.data
	.align	2
	.global	idle_passes, tick_count, preempt_to, preempt_count, trap_number, trap_count, trap_spc, boot_resume
idle_passes:	.long	0
tick_count:	.long	0
preempt_to:	.long	0
preempt_count:	.long	0
trap_number:	.long	0
trap_count:	.long	0
trap_spc:	.long	0
boot_resume:	.long	0
