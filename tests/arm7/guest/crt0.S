@ Start-up and system calls for freestanding test programs. The same binary
@ runs under qemu-arm (Linux system calls) and on the sound CPU's test bus,
@ which answers the same calls.
        .arm
        .syntax unified
        .text
        .global _start
_start:
        ldr     sp, =stack_top
        mov     r0, #0
        mov     r1, #0
        mov     r2, #0
        mov     r3, #0
        mov     r4, #0
        mov     r5, #0
        mov     r6, #0
        mov     r7, #0
        mov     r8, #0
        mov     r9, #0
        mov     r10, #0
        mov     r11, #0
        mov     r12, #0
        mov     lr, #0
        bl      main
        @ fall into sys_exit with main's result

        .global sys_exit
sys_exit:                       @ r0 = status
        mov     r7, #1
        svc     #0
        b       .

        .global sys_write
sys_write:                      @ r0 = fd, r1 = buffer, r2 = length
        stmfd   sp!, {r7, lr}
        mov     r7, #4
        svc     #0
        ldmfd   sp!, {r7, pc}

        .ltorg

        .bss
        .align  3
stack:  .space  65536
stack_top:
