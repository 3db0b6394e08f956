/* Shared by the assembly test programs: r14 walks the result buffer. */
        .macro STR reg
        mov.l   \reg,@r14
        add     #4,r14
        .endm
        .macro STT
        movt    r13
        mov.l   r13,@r14
        add     #4,r14
        .endm
        .macro STF reg
        fmov.s  \reg,@r14
        add     #4,r14
        .endm
        .macro STFPUL
        sts     fpul,r13
        mov.l   r13,@r14
        add     #4,r14
        .endm
        .macro STMAC
        sts     mach,r13
        mov.l   r13,@r14
        add     #4,r14
        sts     macl,r13
        mov.l   r13,@r14
        add     #4,r14
        .endm
        /* main's epilogue: r0 = bytes written to result. */
        .macro FINISH
        mov.l   1f,r1
        mov     r14,r0
        sub     r1,r0
        lds.l   @r15+,pr
        rts
        nop
        .align 2
1:      .long   result
        .endm
