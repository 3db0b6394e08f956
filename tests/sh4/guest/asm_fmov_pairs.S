! FMOV with FPSCR.SZ = 1: 64-bit register pairs of both banks (DRn and XDn)
! between registers, and through memory in every addressing form.
#include "asm_macros.h"

        .text
        .global main
main:
        sts.l   pr,@-r15
        mov.l   .Lresult,r14
        mov     #0,r0
        lds     r0,fpscr
        mova    .Lpat,r0
        mov     r0,r1
        mov     r0,r9           ! r9: the patterns
        .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
        fmov.s  @r1+,fr\n
        .endr
        frchg
        .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
        fmov.s  @r1+,fr\n
        .endr
        fschg                   ! SZ = 1
        fmov    dr0,dr2
        fmov    dr4,xd6
        fmov    xd8,dr10
        fmov    xd12,xd14
        ! Round trips through memory in every addressing form: each pair comes
        ! back whole. (The word order in memory is a known difference from
        ! qemu-sh4, checked in asm_known_differences.)
        mov.l   .Lscratch,r2
        fmov    dr0,@r2
        mov     r2,r3
        add     #24,r3
        fmov    xd2,@-r3
        mov     #8,r0
        fmov    dr4,@(r0,r2)
        mov     r2,r4
        fmov    @r4+,xd12
        fmov    @r4+,dr14
        mov     #16,r0
        fmov    @(r0,r2),dr8
        fmov    @r2,xd0
        fmov    xd14,@(r0,r2)
        fmov    @(r0,r2),xd10
        sub     r2,r3
        STR     r3
        sub     r2,r4
        STR     r4
        fschg                   ! SZ = 0: store both banks as singles
        bsr     store_bank
        nop
        frchg
        bsr     store_bank
        nop
        frchg
        FINISH

store_bank:
        STF     fr0
        STF     fr1
        STF     fr2
        STF     fr3
        STF     fr4
        STF     fr5
        STF     fr6
        STF     fr7
        STF     fr8
        STF     fr9
        STF     fr10
        STF     fr11
        STF     fr12
        STF     fr13
        STF     fr14
        STF     fr15
        rts
        nop

        .align 2
.Lresult: .long result
.Lscratch: .long scratch
.Lpat:
        .long   0x3F800000, 0x40000000, 0x40400000, 0x40800000
        .long   0x40A00000, 0x40C00000, 0x40E00000, 0x41000000
        .long   0x41100000, 0x41200000, 0x41300000, 0x41400000
        .long   0x41500000, 0x41600000, 0x41700000, 0x41800000
        .long   0xBF800000, 0xC0000000, 0xC0400000, 0xC0800000
        .long   0xC0A00000, 0xC0C00000, 0xC0E00000, 0xC1000000
        .long   0xC1100000, 0xC1200000, 0xC1300000, 0xC1400000
        .long   0xC1500000, 0xC1600000, 0xC1700000, 0xC1800000

        .bss
        .align 3
        .global result
result: .space 512
scratch: .space 64
