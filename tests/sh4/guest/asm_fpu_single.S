! Floating point with FPSCR.PR = 0 (single precision), as GCC never emits it
! here, then the double forms with PR = 1, each under both rounding modes, and
! denormal results with and without FPSCR.DN.
#include "asm_macros.h"

        .text
        .global main
main:
        sts.l   pr,@-r15
        mov.l   .Lresult,r14
        mov     #0,r0
        lds     r0,fpscr
        mova    .Lvals,r0
        mov     r0,r1
        .irp n, 0,1,2,3,4,5,6,7
        fmov.s  @r1+,fr\n
        .endr
        bsr     single_ops
        nop
        mov     #1,r0           ! round toward zero
        lds     r0,fpscr
        bsr     single_ops
        nop
        ! A denormal product, kept, then flushed with DN.
        mov     #0,r0
        lds     r0,fpscr
        fmov    fr6,fr8
        fmul    fr6,fr8
        STF     fr8
        mov.l   .Ldn,r0
        lds     r0,fpscr
        fmov    fr6,fr8
        fmul    fr6,fr8
        STF     fr8
        mov.l   .Lpr,r0
        lds     r0,fpscr
        bsr     double_ops
        nop
        mov.l   .Lpr_rz,r0
        lds     r0,fpscr
        bsr     double_ops
        nop
        mov     #0,r0
        lds     r0,fpscr
        FINISH

single_ops:
        fmov    fr0,fr8
        fadd    fr5,fr8
        STF     fr8
        fmov    fr2,fr8
        fsub    fr5,fr8
        STF     fr8
        fmov    fr5,fr8
        fmul    fr2,fr8
        STF     fr8
        fmov    fr4,fr8
        fdiv    fr5,fr8
        STF     fr8
        fmov    fr1,fr8
        fdiv    fr4,fr8
        STF     fr8
        fmov    fr5,fr8
        fmac    fr0,fr2,fr8
        STF     fr8
        fmov    fr7,fr8
        fsqrt   fr8
        STF     fr8
        fmov    fr5,fr8
        fsqrt   fr8
        STF     fr8
        fmov    fr3,fr8
        fmul    fr3,fr8
        STF     fr8
        fcmp/eq fr0,fr1
        STT
        fcmp/eq fr0,fr0
        STT
        fcmp/gt fr1,fr0
        STT
        fcmp/gt fr0,fr1
        STT
        fldi0   fr9
        fldi0   fr10
        fdiv    fr10,fr9        ! 0/0: not stored, only compared
        fcmp/eq fr9,fr9
        STT
        fcmp/gt fr9,fr0
        STT
        fcmp/gt fr0,fr9
        STT
        mov.l   .Lbigint,r2
        lds     r2,fpul
        float   fpul,fr8
        STF     fr8
        mov     #-3,r2
        lds     r2,fpul
        float   fpul,fr8
        STF     fr8
        mov.l   .Lodd,r2
        lds     r2,fpul
        float   fpul,fr8
        STF     fr8
        ftrc    fr1,fpul
        STFPUL
        ftrc    fr3,fpul
        STFPUL
        fmov    fr3,fr8
        fneg    fr8
        ftrc    fr8,fpul
        STFPUL
        fmov    fr4,fr8
        fdiv    fr5,fr8
        ftrc    fr8,fpul
        STFPUL
        fmov    fr1,fr8
        fabs    fr8
        STF     fr8
        fmov    fr0,fr8
        fneg    fr8
        STF     fr8
        fldi1   fr8
        STF     fr8
        fldi0   fr8
        STF     fr8
        flds    fr2,fpul
        STFPUL
        mov.l   .Lbits,r2
        lds     r2,fpul
        fsts    fpul,fr8
        STF     fr8
        rts
        nop

double_ops:
        flds    fr0,fpul
        fcnvsd  fpul,dr8        ! 1.5
        flds    fr5,fpul
        fcnvsd  fpul,dr10       ! 0.1f widened
        flds    fr4,fpul
        fcnvsd  fpul,dr12       ! 7.0
        fmov    fr8,fr14
        fmov    fr9,fr15
        fadd    dr10,dr14
        STF     fr14
        STF     fr15
        fmov    fr12,fr14
        fmov    fr13,fr15
        fdiv    dr10,dr14
        STF     fr14
        STF     fr15
        fcnvds  dr14,fpul
        STFPUL
        fmov    fr10,fr14
        fmov    fr11,fr15
        fmul    dr10,dr14
        STF     fr14
        STF     fr15
        fmov    fr12,fr14
        fmov    fr13,fr15
        fsqrt   dr14
        STF     fr14
        STF     fr15
        fcnvds  dr14,fpul
        STFPUL
        fmov    fr8,fr14
        fmov    fr9,fr15
        fsub    dr12,dr14
        STF     fr14
        STF     fr15
        fcmp/gt dr10,dr8
        STT
        fcmp/gt dr8,dr10
        STT
        fcmp/eq dr8,dr8
        STT
        mov.l   .Lbigint,r2
        lds     r2,fpul
        float   fpul,dr14
        STF     fr14
        STF     fr15
        ftrc    dr14,fpul
        STFPUL
        fneg    dr14
        STF     fr14
        ftrc    dr14,fpul
        STFPUL
        fabs    dr14
        STF     fr14
        fmov    fr12,fr14
        fmov    fr13,fr15
        fdiv    dr10,dr14
        ftrc    dr14,fpul
        STFPUL
        rts
        nop

        .align 2
.Lresult:  .long result
.Ldn:      .long 0x00040000
.Lpr:      .long 0x00080000
.Lpr_rz:   .long 0x00080001
.Lbigint:  .long 0x7FFFFFFF
.Lodd:     .long 16777217
.Lbits:    .long 0x40490FDB
.Lvals:
        .long   0x3FC00000      ! 1.5
        .long   0xC0100000      ! -2.25
        .long   0x3B449BA6      ! 0.003
        .long   0x7149F2CA      ! 1e30
        .long   0x40E00000      ! 7.0
        .long   0x3DCCCCCD      ! 0.1
        .long   0x1E3CE508      ! 1e-20
        .long   0x40000000      ! 2.0

        .bss
        .align 2
        .global result
result: .space 512
