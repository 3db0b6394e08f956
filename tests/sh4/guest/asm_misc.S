! Integer instructions GCC rarely or never emits: XTRCT, SWAP, TAS.B, CMP/STR,
! carry chains (ADDC, SUBC, NEGC), rotates,
! SHAD and SHLD with every kind of count, GBR-relative and byte logic forms.
#include "asm_macros.h"

        .text
        .global main
main:
        sts.l   pr,@-r15
        mov.l   .Lresult,r14
        mov.l   .Lx,r1
        mov.l   .Ly,r2
        mov     r1,r3
        xtrct   r2,r3
        STR     r3
        swap.b  r1,r3
        STR     r3
        swap.w  r1,r3
        STR     r3
        ! CMP/STR: equal byte somewhere, and nowhere.
        mov.l   .Lstr1,r3
        cmp/str r1,r3
        STT
        cmp/str r2,r3
        STT
        ! 64-bit add, subtract and negate with carries.
        clrt
        mov.l   .Lx,r3
        mov.l   .Ly,r4
        mov.l   .Lmax,r5
        mov     #1,r6
        clrt
        addc    r6,r5
        addc    r3,r4
        STR     r5
        STR     r4
        STT
        mov     #0,r5
        mov     #0,r4
        clrt
        subc    r6,r5
        subc    r6,r4
        STR     r5
        STR     r4
        STT
        clrt
        mov     #5,r5
        mov     #0,r4
        negc    r5,r7
        negc    r4,r8
        STR     r7
        STR     r8
        STT
        ! Rotates through T.
        mov.l   .Lx,r3
        sett
        rotcl   r3
        STR     r3
        STT
        rotcr   r3
        rotcr   r3
        STR     r3
        STT
        rotr    r3
        rotr    r3
        STR     r3
        STT
        ! Shifts by register.
        mova    .Lcounts,r0
        mov     r0,r8
        mov     #8,r9
1:      mov.l   @r8+,r4
        mov.l   .Lsmin,r3
        add     #5,r3
        mov     r3,r5
        shad    r4,r5
        STR     r5
        mov     r3,r5
        shld    r4,r5
        STR     r5
        dt      r9
        bf      1b
        mov.l   .Lx,r3
        shar    r3
        shal    r3
        shlr2   r3
        shll8   r3
        shlr16  r3
        STR     r3
        STT
        ! Extensions and compares.
        mov.l   .Ly,r3
        exts.b  r3,r4
        STR     r4
        exts.w  r3,r4
        STR     r4
        extu.b  r3,r4
        STR     r4
        extu.w  r3,r4
        STR     r4
        mov     #-1,r4
        mov     #1,r5
        cmp/hs  r4,r5
        STT
        cmp/ge  r4,r5
        STT
        cmp/hi  r5,r4
        STT
        cmp/gt  r5,r4
        STT
        cmp/pz  r4
        STT
        cmp/pl  r5
        STT
        mov     #-128,r0
        cmp/eq  #-128,r0
        STT
        ! Byte logic through GBR and the TAS.B test-and-set.
        mov.l   .Lscratch,r3
        ldc     r3,gbr
        mov.l   .Lpattern,r0
        mov.l   r0,@(0,gbr)
        mov     #1,r0
        and.b   #0x0F,@(r0,gbr)
        mov     #2,r0
        or.b    #0xF0,@(r0,gbr)
        mov     #3,r0
        xor.b   #0xFF,@(r0,gbr)
        tst.b   #0x80,@(r0,gbr)
        STT
        mov.l   @(0,gbr),r0
        STR     r0
        mov.b   @(1,gbr),r0
        STR     r0
        mov.w   @(2,gbr),r0
        STR     r0
        mov     #0x55,r0
        mov.b   r0,@(4,gbr)
        mov.w   r0,@(6,gbr)
        mov.l   @(4,gbr),r0
        STR     r0
        mov     r3,r4
        add     #8,r4
        mov     #0,r0
        mov.l   r0,@r4
        tas.b   @r4
        STT
        tas.b   @r4
        STT
        mov.l   @r4,r0
        STR     r0
        mov     #0x3C,r0
        and     #0x0F,r0
        or      #0x80,r0
        xor     #0x11,r0
        tst     #0x02,r0
        STT
        STR     r0
        ! Displacement moves with their register in bits 7-4.
        mov     r3,r4
        mov     #0x6B,r0
        mov.b   r0,@(12,r4)
        mov.w   r0,@(14,r4)
        mov.b   @(12,r4),r0
        STR     r0
        mov.w   @(14,r4),r0
        STR     r0
        mov.l   .Lx,r5
        mov.l   r5,@(16,r4)
        mov.l   @(16,r4),r6
        STR     r6
        ! DT loop and MOVT.
        mov     #10,r3
        mov     #0,r4
2:      add     r3,r4
        dt      r3
        bf      2b
        STR     r4
        movt    r5
        STR     r5
        FINISH

        .align 2
.Lresult:  .long result
.Lscratch: .long scratch
.Lx:       .long 0x12345678
.Ly:       .long 0x9ABCDEF0
.Lstr1:    .long 0xAA34BBCC
.Lmax:     .long 0xFFFFFFFF
.Lsmax:    .long 0x7FFFFFFF
.Lsmin:    .long 0x80000000
.Lpattern: .long 0x8142C3A4
.Lcounts:  .long 0, 1, 31, 32, -1, -31, -32, 0xFFFFFFE0

        .bss
        .align 2
        .global result
result:  .space 512
scratch: .space 64
