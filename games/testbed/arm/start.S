@ The sound driver's vectors and start-up. The sound CPU starts at address 0
@ in supervisor mode with both interrupts masked; fast interrupts arrive at
@ 0x1C, nothing else is expected (the other vectors stop in place).
        .arm
        .syntax unified
        .section .vectors, "ax"
        .global _start
_start:
        b       reset                   @ 0x00 reset
        b       .                       @ 0x04 undefined instruction
        b       .                       @ 0x08 software interrupt
        b       .                       @ 0x0C prefetch abort
        b       .                       @ 0x10 data abort
        b       .                       @ 0x14 (reserved)
        b       .                       @ 0x18 interrupt
fiq:                                    @ 0x1C fast interrupt
        stmfd   sp!, {r0-r3, lr}
        bl      fiq_body
        ldmfd   sp!, {r0-r3, lr}
        subs    pc, lr, #4

        .text
reset:
        msr     cpsr_c, #0xD1           @ FIQ mode, both masked: its stack
        ldr     sp, =fiq_stack_top
        msr     cpsr_c, #0xD3           @ supervisor mode, both masked
        ldr     sp, =svc_stack_top
        ldr     r0, =bss_start
        ldr     r1, =bss_end
        mov     r2, #0
1:      cmp     r0, r1
        strlo   r2, [r0], #4
        blo     1b
        bl      driver_main
        b       .

@ Clears F in the status word: fast interrupts open from the next instruction.
        .global fiq_enable
fiq_enable:
        mrs     r0, cpsr
        bic     r0, r0, #0x40
        msr     cpsr_c, r0
        mov     pc, lr

        .ltorg
