! Guest code of the machine tests: a small title with three interrupt vector
! areas, a general-exception vector, a timer set-up routine that idles, a task
! to switch to, and two routines that only the interpreter runs. Linked at
! 0x0C000000, so VBR 0x8C000000 is area A, 0x8C002000 area B, 0x8C003000
! area C and 0x8C004000 area D.
        .equ    TRA,          0xFF000020
        .equ    INTEVT,       0xFF000028
        .equ    TSTR,         0xFFD80004
        .equ    TCR0,         0xFFD80010
        .equ    var_count,    0x8C00F000
        .equ    var_spurious, 0x8C00F004
        .equ    var_marker,   0x8C00F008
        .equ    var_task2,    0x8C00F00C
        .equ    var_trap,     0x8C00F010
        .global var_count, var_spurious, var_marker, var_task2, var_trap

        .text
        .global base
base:
        .org    0x100
! General exceptions (TRAPA): keep TRA for the test and return.
        .global gen_vector, gen_vector_rte, gen_vector_end
gen_vector:
        mov.l   gv_tra, r0
        mov.l   @r0, r1
        mov.l   gv_var, r2
        mov.l   r1, @r2
gen_vector_rte:
        rte
        nop
        .align 2
gv_tra: .long   TRA
gv_var: .long   var_trap
gen_vector_end:

! Area A: the interrupt vector reads INTEVT; the timer goes to its handler,
! anything else is counted and left pending.
        .org    0x600
        .global irq_a, irq_a_rte, irq_a_end
irq_a:
        mov.l   ia_intevt, r0
        mov.l   @r0, r0
        mov.w   ia_code, r1
        cmp/eq  r0, r1
        bt      timer_plain
        mov.l   ia_spur, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
irq_a_rte:
        rte
        nop
        .align 2
ia_intevt: .long INTEVT
ia_spur:   .long var_spurious
ia_code:   .word 0x400
        .align 2
irq_a_end:

! The timer handler: clear UNF, count, return.
        .global timer_plain, timer_plain_rte, timer_plain_end
timer_plain:
        mov.l   tp_tcr, r1
        mov.w   @r1, r0
        mov.w   tp_mask, r2
        and     r2, r0
        mov.w   r0, @r1
        mov.l   tp_count, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
timer_plain_rte:
        rte
        nop
        .align 2
tp_tcr:   .long TCR0
tp_count: .long var_count
tp_mask:  .word 0xFEFF
        .align 2
timer_plain_end:

! Area B: stop the timer and switch to task2.
        .org    0x2600
        .global irq_b, irq_b_rte, irq_b_end
irq_b:
        mov.l   ib_tcr, r1
        mov     #0, r0
        mov.w   r0, @r1
        mov.l   ib_tstr, r1
        mov.b   r0, @r1
        mov.l   ib_task2, r0
        ldc     r0, spc
irq_b_rte:
        rte
        nop
        .align 2
ib_tcr:   .long TCR0
ib_tstr:  .long TSTR
ib_task2: .long task2
irq_b_end:

! Area C: the handler saves PR, clears UNF, counts, and calls a routine that
! restores PR and ends the handler with its own RTE. The code after the call
! must never run.
        .org    0x3600
        .global irq_c, irq_c_ret, irq_c_rte, irq_c_end
irq_c:
        sts.l   pr, @-r15
        mov.l   ic_tcr, r1
        mov.w   @r1, r0
        mov.w   ic_mask, r2
        and     r2, r0
        mov.w   r0, @r1
        mov.l   ic_count, r1
        mov.l   @r1, r0
        add     #1, r0
        bsr     rte_callee
        mov.l   r0, @r1
irq_c_ret:
        mov.l   ic_marker, r1
        mov     #1, r0
        mov.l   r0, @r1
irq_c_rte:
        rte
        nop
        .align 2
ic_tcr:    .long TCR0
ic_count:  .long var_count
ic_marker: .long var_marker
ic_mask:   .word 0xFEFF
        .align 2
irq_c_end:
        .global rte_callee, rte_callee_rte, rte_callee_end
rte_callee:
        lds.l   @r15+, pr
rte_callee_rte:
        rte
        nop
        .align 2
rte_callee_end:

! Area D: only the first instruction is translated; the translated vector
! resumes at irq_d_mid, which it cannot resume, so the interpreter goes on
! from there until the RTE ends the handler. It disables the timer interrupt.
        .org    0x4600
        .global irq_d, irq_d_mid, irq_d_end
irq_d:
        nop
irq_d_mid:
        mov.l   id_tcr, r1
        mov     #0, r0
        mov.w   r0, @r1
        mov.l   id_count, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        rte
        nop
        .align 2
id_tcr:   .long TCR0
id_count: .long var_count
irq_d_end:

! main(r8 = VBR, r9 = timer period - 1): SR with MD only, TMU0 with UNIE at
! priority 1, started; then idles.
        .org    0x10000
        .global main, idle, main_end
main:
        ldc     r8, vbr
        mov.l   m_sr, r0
        ldc     r0, sr
        mov.l   m_tmu, r1
        mov.l   r9, @(8, r1)
        mov.l   r9, @(12, r1)
        mov     #0x20, r0
        mov.w   r0, @(16, r1)
        mov.l   m_ipra, r2
        mov.w   m_iprv, r0
        mov.w   r0, @r2
        mov     #1, r0
        mov.b   r0, @(4, r1)
idle:
        bra     idle
        nop
        .align 2
m_sr:   .long   0x40000000
m_tmu:  .long   0xFFD80000
m_ipra: .long   0xFFD00004
m_iprv: .word   0x1000
        .align 2
main_end:

        .org    0x10100
        .global task2, task2_end
task2:
        mov.l   t2_var, r1
        mov     #1, r0
        rts
        mov.l   r0, @r1
        .align 2
t2_var: .long   var_task2
task2_end:

! Not translated: these run on the interpreter.
        .org    0x10200
        .global trap_caller, trap_caller_next, untranslated_add
trap_caller:
        trapa   #0x3f
trap_caller_next:
        rts
        nop
untranslated_add:
        add     #1, r0
        rts
        nop
        .global title_end
title_end:
