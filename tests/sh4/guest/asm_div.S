! Division step chains: DIV0U with DIV1 for unsigned 32/16 and 64/32 division,
! DIV0S with DIV1 for signed 32/32 division, over tables of operands.
#include "asm_macros.h"

        .text
        .global main
main:
        sts.l   pr,@-r15
        mov.l   .Lresult,r14
        ! Unsigned 32 / 16: r1 / r0 (divisor below 65536).
        mova    .Lu16,r0
        mov     r0,r8
        mov     #6,r9
1:      mov.l   @r8+,r1
        mov.l   @r8+,r0
        shll16  r0
        div0u
        .rept 16
        div1    r0,r1
        .endr
        rotcl   r1
        extu.w  r1,r1
        STR     r1
        STT
        dt      r9
        bf      1b
        ! Unsigned 64 / 32: r1:r2 / r0, quotient in r2.
        mova    .Lu64,r0
        mov     r0,r8
        mov     #5,r9
2:      mov.l   @r8+,r1
        mov.l   @r8+,r2
        mov.l   @r8+,r0
        div0u
        .rept 32
        rotcl   r2
        div1    r0,r1
        .endr
        rotcl   r2
        STR     r2
        STR     r1
        dt      r9
        bf      2b
        ! Signed 32 / 32: r1 / r0, quotient in r1.
        mova    .Ls32,r0
        mov     r0,r8
        mov     #8,r9
3:      mov.l   @r8+,r1
        mov.l   @r8+,r0
        mov     r1,r2
        rotcl   r2
        subc    r2,r2
        xor     r3,r3
        subc    r3,r1
        div0s   r0,r2
        .rept 32
        rotcl   r1
        div1    r0,r2
        .endr
        rotcl   r1
        addc    r3,r1
        STR     r1
        STR     r2
        STT
        dt      r9
        bf      3b
        ! DIV0S flag cases.
        mova    .Lsigns,r0
        mov     r0,r8
        mov     #4,r9
4:      mov.l   @r8+,r1
        mov.l   @r8+,r2
        div0s   r1,r2
        STT
        dt      r9
        bf      4b
        FINISH

        .align 2
.Lresult: .long result
.Lu16:  .long 1000, 7,  65535, 255,  123456, 1000,  0x00FF0000, 0x0100,  5, 9,  0x7FFF0000, 0xFFFF
.Lu64:  .long 0, 1000, 7
        .long 1, 0, 3
        .long 0x12345, 0x6789ABCD, 0x00ABCDEF
        .long 0x7FFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF
        .long 0, 0xFFFFFFFF, 1
.Ls32:  .long 100, 7,  -100, 7,  100, -7,  -100, -7,  0x7FFFFFFF, 3,  -0x7FFFFFFF, 2,  12345, 1,  -1, 12345
.Lsigns: .long 1, 1,  -1, 1,  1, -1,  -1, -1

        .bss
        .align 2
        .global result
result: .space 512
