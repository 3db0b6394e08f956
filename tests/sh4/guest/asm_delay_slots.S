! Delayed branches: the target, T and PR are taken before the slot runs, and
! the slot runs (also when BF/S or BT/S is not taken). (qemu-sh4 refuses
! PC-relative forms in a slot, so those are checked by the unit tests.)
#include "asm_macros.h"

        .text
        .global main
main:
        sts.l   pr,@-r15
        mov.l   .Lresult,r14
        ! JMP: the slot changes the register after the target was taken.
        mov.l   .Lt1,r1
        mov.l   .Lbad,r2
        jmp     @r1
        mov     r2,r1
        bra     fail
        nop
t1:     STR     r1
        ! BT/S with the slot clearing T: taken (T was 1).
        sett
        bt/s    t2
        clrt
        bra     fail
        nop
t2:     STT
        ! BF/S with the slot setting T: taken (T was 0).
        clrt
        bf/s    t3
        sett
        bra     fail
        nop
t3:     STT
        ! BF/S not taken: the slot still runs.
        sett
        mov     #0,r3
        bf/s    fail
        mov     #7,r3
        STR     r3
        ! BT/S not taken.
        clrt
        bt/s    fail
        add     #1,r3
        STR     r3
        ! BSR: the slot sees the new PR.
        bsr     sub1
        sts     pr,r5
        STR     r5
        STR     r6
        ! JSR: target taken before the slot changes the register.
        mov.l   .Lsub2,r1
        jsr     @r1
        add     #4,r1
        STR     r1
        STR     r6
        ! BSRF and BRAF: relative to the branch address + 4.
        mov.l   .Loff_sub2,r1
bsrf_at: bsrf   r1
        mov     #0,r1
        STR     r6
        mov.l   .Loff_t4,r1
braf_at: braf   r1
        mov     #99,r1
        bra     fail
        nop
t4:     STR     r1
        ! RTS: the slot's LDS does not move the return.
        bsr     sub3
        nop
        STR     r6
        ! A store in a slot, seen after the branch.
        mov.l   .Lscratch,r8
        mov     #42,r9
        bra     t7
        mov.l   r9,@r8
t7:     mov.l   @r8,r10
        STR     r10
        FINISH

fail:   mov     #-1,r0
        STR     r0
        FINISH

sub1:   mov     #1,r6
        rts
        nop
sub2:   mov     #2,r6
        rts
        nop
sub3:   mov.l   .Lbad,r7
        mov     #3,r6
        rts
        lds     r7,pr

        .align 2
.Lresult:   .long result
.Lscratch:  .long scratch
.Lt1:       .long t1
.Lbad:      .long fail
.Lsub2:     .long sub2
.Loff_sub2: .long sub2 - (bsrf_at + 4)
.Loff_t4:   .long t4 - (braf_at + 4)

        .bss
        .align 2
        .global result
result:  .space 256
scratch: .space 16
