! Multiply and accumulate: MAC.L with and without SR.S (inside the 48-bit
! range, where the saturation does not clamp), DMULS.L, DMULU.L, MUL.L,
! MULS.W and MULU.W.
#include "asm_macros.h"

        .text
        .global main
main:
        sts.l   pr,@-r15
        mov.l   .Lresult,r14
        clrs
        clrmac
        mova    .La,r0
        mov     r0,r4
        mov.l   .Lb_addr,r5
        mac.l   @r4+,@r5+
        STMAC
        mac.l   @r4+,@r5+
        STMAC
        mac.l   @r4+,@r5+
        STMAC
        mac.l   @r4+,@r5+
        STMAC
        ! Saturating mode, sums that stay inside 48 bits.
        sets
        mov     #0,r0
        lds     r0,mach
        mov.l   .Lsmall,r0
        lds     r0,macl
        mova    .La,r0
        mov     r0,r4
        mov.l   .Lb_addr,r5
        mac.l   @r4+,@r5+
        STMAC
        mac.l   @r4+,@r5+
        STMAC
        mova    .Lc,r0
        mov     r0,r4
        mov     r0,r5
        mac.l   @r4+,@r5+
        STMAC
        mac.l   @r4+,@r5+
        STMAC
        clrs
        ! 64-bit and 16-bit products.
        mova    .La,r0
        mov     r0,r6
        mov     #4,r7
1:      mov.l   @r6+,r1
        mov.l   @(12,r6),r2
        dmuls.l r1,r2
        STMAC
        dmulu.l r1,r2
        STMAC
        mul.l   r1,r2
        sts     macl,r3
        STR     r3
        muls.w  r1,r2
        sts     macl,r3
        STR     r3
        mulu.w  r1,r2
        sts     macl,r3
        STR     r3
        dt      r7
        bf      1b
        FINISH

        .align 2
.Lresult: .long result
.Lb_addr: .long .Lb
.Lsmall:  .long 0x12345678
.La:    .long   0x00012345, 0xFFFF8001, 0x7FFFFFFF, 0x80000000
.Lb:    .long   0x00054321, 0x00007FFF, 0x00000003, 0x00000002
        .long   0x9ABCDEF0, 0x13579BDF, 0xFEDCBA98, 0x00FF00FF
.Lc:    .long   0x00001234, 0xFFFFFF00

        .bss
        .align 2
        .global result
result: .space 512
