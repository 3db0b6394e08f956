! Start-up for the freestanding test programs. Runs the same way under
! qemu-sh4 (user mode) and under the interpreter: every register the
! programs can see starts from a known value, then main() runs and the
! result buffer it fills is written to standard output.
!
! int main(void) returns the number of bytes of `result` to write.

        .section .text.start, "ax"
        .global _start
_start:
        mov.l   .Lstack, r15
        mov     #0, r0
        mov     #0, r1
        mov     #0, r2
        mov     #0, r3
        mov     #0, r4
        mov     #0, r5
        mov     #0, r6
        mov     #0, r7
        mov     #0, r8
        mov     #0, r9
        mov     #0, r10
        mov     #0, r11
        mov     #0, r12
        mov     #0, r13
        mov     #0, r14
        lds     r0, mach
        lds     r0, macl
        lds     r0, pr
        ldc     r0, gbr
        clrt
        clrs
        div0u
#ifndef __SH4_NOFPU__
        ! Clear both floating-point banks, then set the program's FPSCR.
        lds     r0, fpscr
        lds     r0, fpul
        bsr     .Lclear_fr
        nop
        frchg
        bsr     .Lclear_fr
        nop
        frchg
        mov.l   .Lfpscr, r1
        lds     r1, fpscr
#endif
        mov     #0, r1
        mov.l   .Lmain, r2
        jsr     @r2
        mov     #0, r2
        ! write(1, result, r0)
        mov     r0, r6
        mov.l   .Lresult, r5
        mov     #1, r4
        mov     #4, r3
        trapa   #0x13
        ! exit(0)
        mov     #0, r4
        mov     #1, r3
        trapa   #0x13
.Lhang:
        bra     .Lhang
        nop

.Lclear_fr:
#ifndef __SH4_NOFPU__
        fldi0   fr0
        fldi0   fr1
        fldi0   fr2
        fldi0   fr3
        fldi0   fr4
        fldi0   fr5
        fldi0   fr6
        fldi0   fr7
        fldi0   fr8
        fldi0   fr9
        fldi0   fr10
        fldi0   fr11
        fldi0   fr12
        fldi0   fr13
        fldi0   fr14
        rts
        fldi0   fr15
#endif

        .align 2
.Lstack:  .long stack_top
.Lfpscr:  .long KAVRI_START_FPSCR
.Lmain:   .long main
.Lresult: .long result

        .section .bss
        .align 3
        .space 0x10000
stack_top:
