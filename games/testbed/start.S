	.file	"start.S"
! Entry of the test title: sets the machine up, then jumps to the kernel
! start-up, which goes on in boot_main at boot_resume_point.
	.section .text.start,"ax"
	.global	_start
	.type	_start,@function
_start:
	sts.l	pr,@-r15
	mov.l	.Lsetup,r0
	jsr	@r0
	nop
	lds.l	@r15+,pr
	mov.l	.Lkernel,r0
	jmp	@r0
	nop
	.align	2
.Lsetup:	.long	title_setup
.Lkernel:	.long	k_start

	.text
	.align	2
! The boot code after the kernel start-up. Its first two instructions are
! not run by this title: the kernel enters it at boot_resume_point.
	.global	boot_main, boot_resume_point
	.type	boot_main,@function
boot_main:
	bra	boot_resume_point
	mov	#0,r0
boot_resume_point:
	sts.l	pr,@-r15
	mov.l	.Lmain,r0
	jsr	@r0
	nop
	lds.l	@r15+,pr
	rts
	nop
	.align	2
.Lmain:	.long	title_main

! Loads FR0-FR15 of both banks from the 32 words at r4 (bank 0 first).
	.global	fp_load
	.type	fp_load,@function
fp_load:
	sts	fpscr,r3
	mov	#0,r0
	lds	r0,fpscr
	mov	#2,r1
.Lfl_bank:
	fmov.s	@r4+,fr0
	fmov.s	@r4+,fr1
	fmov.s	@r4+,fr2
	fmov.s	@r4+,fr3
	fmov.s	@r4+,fr4
	fmov.s	@r4+,fr5
	fmov.s	@r4+,fr6
	fmov.s	@r4+,fr7
	fmov.s	@r4+,fr8
	fmov.s	@r4+,fr9
	fmov.s	@r4+,fr10
	fmov.s	@r4+,fr11
	fmov.s	@r4+,fr12
	fmov.s	@r4+,fr13
	fmov.s	@r4+,fr14
	fmov.s	@r4+,fr15
	frchg
	dt	r1
	bf	.Lfl_bank
	rts
	lds	r3,fpscr

! Stores FR0-FR15 of both banks to the 32 words at r4 (bank 0 first).
	.global	fp_store
	.type	fp_store,@function
fp_store:
	sts	fpscr,r3
	mov	#0,r0
	lds	r0,fpscr
	mov	#2,r1
	add	#64,r4
.Lfs_bank:
	fmov.s	fr15,@-r4
	fmov.s	fr14,@-r4
	fmov.s	fr13,@-r4
	fmov.s	fr12,@-r4
	fmov.s	fr11,@-r4
	fmov.s	fr10,@-r4
	fmov.s	fr9,@-r4
	fmov.s	fr8,@-r4
	fmov.s	fr7,@-r4
	fmov.s	fr6,@-r4
	fmov.s	fr5,@-r4
	fmov.s	fr4,@-r4
	fmov.s	fr3,@-r4
	fmov.s	fr2,@-r4
	fmov.s	fr1,@-r4
	fmov.s	fr0,@-r4
	add	#64,r4
	add	#64,r4
	frchg
	dt	r1
	bf	.Lfs_bank
	rts
	lds	r3,fpscr

! Switches to the record in r4 through the third kernel entry, with this
! routine's own return point as the place to go on.
	.global	yield_given
	.type	yield_given,@function
yield_given:
	sts.l	pr,@-r15
	mov.l	.Lyg_ssr3,r1
	stc	sr,r0
	mov.l	r0,@r1
	mov.l	.Lyg_back,r0
	mov.l	r0,@(4,r1)
	mov.l	.Lyg_arg,r1
	mov.l	r4,@r1
	mov.l	.Lyg_entry,r0
	jsr	@r0
	nop
.Lyg_resume:
	lds.l	@r15+,pr
	rts
	nop
	.align	2
.Lyg_ssr3:	.long	0x8c0eb4d0
.Lyg_arg:	.long	0x8c0eb4c8
.Lyg_back:	.long	.Lyg_resume
.Lyg_entry:	.long	k_switch_given

! Runs the vector code at r4 as if an exception had been taken here: SSR is
! the current SR and SPC this routine's return point, so the handler's RTE,
! which then ends no exception, comes back here.
	.global	enter_vector
	.type	enter_vector,@function
enter_vector:
	sts.l	pr,@-r15
	stc	sr,r0
	ldc	r0,ssr
	mov.l	.Lev_back,r0
	ldc	r0,spc
	jsr	@r4
	nop
.Lev_resume:
	lds.l	@r15+,pr
	rts
	nop
	.align	2
.Lev_back:	.long	.Lev_resume

! A routine that the title copies to 0x8c004000, where no translated code
! covers it: keeps r4 and r5 at 0x8c004100.
	.global	low_routine
	.type	low_routine,@function
low_routine:
	mov.l	.Llr_keep,r0
	mov.l	r4,@r0
	rts
	mov.l	r5,@(4,r0)
	.align	2
.Llr_keep:	.long	0x8c004100
	.global	low_routine_size
	.set	low_routine_size, . - low_routine
