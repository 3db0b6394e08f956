! Instructions where qemu-sh4 departs from the console's rules. The comparing
! test names each word of the result that is expected to differ.
#include "asm_macros.h"

        .text
        .global main
main:
        sts.l   pr,@-r15
        mov.l   .Lresult,r14
        ! Word 0: MOV.L Rm,@-Rn with m = n stores the decremented value.
        mov.l   .Lscratch,r1
        add     #8,r1
        mov.l   r1,@-r1
        mov.l   @r1,r2
        mov.l   .Lscratch,r3
        sub     r3,r2
        STR     r2
        ! Word 1: the same for MOV.B (the stored byte less the new address's).
        mov.l   .Lscratch,r1
        add     #13,r1
        mov.b   r1,@-r1
        mov.b   @r1,r2
        extu.b  r2,r2
        extu.b  r1,r4
        sub     r4,r2
        STR     r2
        ! Word 2: FTRC of a NaN.
        mov     #0,r0
        lds     r0,fpscr
        fldi0   fr0
        fldi0   fr1
        fdiv    fr1,fr0
        ftrc    fr0,fpul
        STFPUL
        ! Word 3: MAC.L @Rm+,@Rn+ with m = n reads two consecutive longs
        ! (@Rn, then @Rm after Rn's increment); qemu-sh4 reads one long twice.
        ! Word 4: the register after it, +8 on both.
        clrs
        clrmac
        mova    .Lmac,r0
        mov     r0,r4
        mov     r0,r5
        mac.l   @r4+,@r4+
        sts     macl,r2
        STR     r2
        mov     r4,r2
        sub     r5,r2
        STR     r2
        ! Words 5-7: ADDV Rm,Rn puts the sum in Rn (qemu-sh4 7.2: in Rm): Rn, T, Rm.
        mov.l   .Lsmax,r5
        mov     #1,r6
        addv    r6,r5
        STR     r5
        STT
        STR     r6
        ! Words 8-9: SUBV Rm,Rn overflow (qemu-sh4 7.2 tests the wrong operand): Rn, T.
        mov.l   .Lsmin,r5
        mov     #1,r6
        subv    r6,r5
        STR     r5
        STT
        ! Words 10-11: a pair store puts the even FR (the pair's high half) at
        ! the lower address; qemu-sh4 stores the pair as one little-endian
        ! 64-bit value. Words 12-13: a pair load, likewise.
        mov     #0,r0
        lds     r0,fpscr
        mov.l   .Lone,r1
        lds     r1,fpul
        fsts    fpul,fr0
        mov.l   .Ltwo,r1
        lds     r1,fpul
        fsts    fpul,fr1
        fschg
        fmov    dr0,@r14
        add     #8,r14
        mova    .Lpair,r0
        fmov    @r0,dr2
        fschg
        STF     fr2
        STF     fr3
        ! Word 14: ROTL sets T from the bit rotated out (the new bit 0);
        ! qemu-sh4 7.2 clears T. Word 15: the rotated value.
        mov.l   .Lsmin,r3
        clrt
        rotl    r3
        STT
        STR     r3
        FINISH

        .align 2
.Lresult:  .long result
.Lscratch: .long scratch
.Lsmax:    .long 0x7FFFFFFF
.Lsmin:    .long 0x80000000
.Lone:     .long 0x3F800000
.Ltwo:     .long 0x40000000
.Lmac:     .long 3, 5
        .align 3
.Lpair:    .long 0x40400000, 0x40800000

        .bss
        .align 3
        .global result
result:  .space 64
scratch: .space 64
