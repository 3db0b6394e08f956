@ Vector page of the program runner, loaded at sound RAM address 0. The core
@ starts here in supervisor mode after reset; the page enters the program in
@ user mode (as qemu-arm runs it) and turns SWI, undefined instructions and
@ fast interrupts into stores to the test bus's trap registers.
        .arm
        .syntax unified
        .text
        .org    0x00
        b       reset_entry
        b       undefined_entry
        b       swi_entry
        b       .                       @ prefetch abort: never raised
        b       .                       @ data abort: never raised
        b       .
        b       .                       @ IRQ: never raised
        b       fiq_entry

        .org    0x20
reset_entry:
        msr     cpsr_c, #0x10           @ user mode, IRQ and FIQ enabled
        ldr     pc, program_entry

swi_entry:                              @ r7 = call, r0-r2 arguments, result in r0
        ldr     sp, trap_base           @ supervisor r13 is the runner's own
        str     r7, [sp]
        movs    pc, lr

undefined_entry:
        ldr     sp, trap_base
        str     lr, [sp, #4]
        b       .

fiq_entry:
        ldr     sp, trap_base
        str     lr, [sp, #8]
        b       .

trap_base:
        .word   0x00807000

        .org    0x7C
program_entry:
        .word   0                       @ the runner writes the program's entry point here
