! Polls port A's controller once through Maple DMA, the way a title does:
! builds a one-frame descriptor list in RAM, starts the transfer, looks at
! the reply area before the transfer can have ended, waits for the
! Maple-DMA-end status bit, then loads the reply block.
!
! Out: r6 status polls made, r7 reply header seen right after the start,
!      r8-r11 the reply block (header, function word, buttons and
!      triggers, sticks).
    .text
    .global _start
_start:
    mov.l   p_list, r1
    mov.l   v_desc, r0
    mov.l   r0, @r1
    mov.l   v_reply, r0
    mov.l   r0, @(4,r1)
    mov.l   v_header, r0
    mov.l   r0, @(8,r1)
    mov.l   v_function, r0
    mov.l   r0, @(12,r1)
    mov.l   p_mdstar, r2
    mov.l   v_list, r0
    mov.l   r0, @r2
    mov.l   p_mden, r2
    mov     #1, r0
    mov.l   r0, @r2
    mov.l   p_mdst, r2
    mov.l   r0, @r2
    mov.l   p_reply, r1
    mov.l   @r1, r7
    mov.l   p_istnrm, r3
    mov.l   v_bit12, r4
    mov     #0, r6
1:  add     #1, r6
    mov.l   @r3, r0
    tst     r4, r0
    bt      1b
    mov.l   @r1, r8
    mov.l   @(4,r1), r9
    mov.l   @(8,r1), r10
    mov.l   @(12,r1), r11
    rts
    nop
    .align 2
p_list:     .long 0xAC010000
v_desc:     .long 0x80000001
v_reply:    .long 0x0C010100
v_header:   .long 0x01002009
v_function: .long 0x01000000
p_mdstar:   .long 0xA05F6C04
v_list:     .long 0x0C010000
p_mden:     .long 0xA05F6C14
p_mdst:     .long 0xA05F6C18
p_reply:    .long 0xAC010100
p_istnrm:   .long 0xA05F6900
v_bit12:    .long 0x00001000
