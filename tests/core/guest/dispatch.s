! Guest code behind the hand-written translated functions of the runtime
! tests. Each function below has a C++ twin in dispatch_functions.cpp written
! in the form the translator generates; the addresses come from this file.
        .little
        .text

! outer: r0 := 0, calls middle, adds 1 and returns.
        .global outer
outer:
        sts.l   pr,@-r15
        mov     #0,r0
        bsr     middle
        nop
        .global outer_ret
outer_ret:
        add     #1,r0
        lds.l   @r15+,pr
        rts
        nop
        .global outer_end
outer_end:

! middle: calls inner; would add 2 then 4, but inner returns to middle_alt.
        .global middle
middle:
        sts.l   pr,@-r15
        bsr     inner
        nop
        .global middle_ret
middle_ret:
        add     #2,r0
        bra     middle_alt
        nop
        .global middle_alt
middle_alt:
        add     #4,r0
        lds.l   @r15+,pr
        rts
        nop
        .global middle_end
middle_end:

! inner: replaces its return address with middle_alt.
        .global inner
inner:
        mov.l   .Lalt,r1
        lds     r1,pr
        rts
        nop
        .align  2
.Lalt:  .long   middle_alt
        .global inner_end
inner_end:

! caller: a computed call through r4 (the test passes a mirror of a start),
! then r3 := 7 and return.
        .global caller
caller:
        sts.l   pr,@-r15
        jsr     @r4
        nop
        .global caller_ret
caller_ret:
        mov     #7,r3
        lds.l   @r15+,pr
        rts
        nop
        .global caller_end
caller_end:

! bump: r2 += 1.
        .global bump
bump:
        rts
        add     #1,r2
        .global bump_end
bump_end:

! pops: the body at pops_body pops a return address that its own prologue
! did not push when it is entered in the middle.
        .global pops
pops:
        sts.l   pr,@-r15
        bra     pops_body
        nop
        .global pops_body
pops_body:
        lds.l   @r15+,pr
        rts
        nop
        .global pops_end
pops_end:

! tagged: only its instruction words matter (a signature test reads them).
        .global tagged
tagged:
        mov     #99,r3
        rts
        nop
        .global tagged_end
tagged_end:

! ping and pong: each decrements r1 and transfers to the other until it is 0.
        .global ping
ping:
        dt      r1
        bt      ping_done
        bra     pong
        nop
        .global ping_done
ping_done:
        rts
        nop
        .global ping_end
ping_end:
        .global pong
pong:
        dt      r1
        bt      pong_done
        bra     ping
        nop
        .global pong_done
pong_done:
        rts
        nop
        .global pong_end
pong_end:

! spin: counts r1 down to 0 in a loop with a budget test at its head.
        .global spin
spin:
        mov     #10,r1
        .global spin_loop
spin_loop:
        dt      r1
        bf      spin_loop
        rts
        nop
        .global spin_end
spin_end:
