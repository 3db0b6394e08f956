// The run loop, the reset line, the interrupt latch and the watch trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/arm7/assemble.h"
#include "tests/arm7/test_bus.h"

namespace {

using kavri::aica::ArmCore;
using kavri::aica::test::assemble1;
using kavri::aica::test::TestBus;

struct Released {
    TestBus bus;
    ArmCore core{bus};
    Released() {
        core.reset();
        core.set_running(false);
        core.set_running(true);
    }
};

TEST(ArmRunLoop, HeldCoreDoesNothing) {
    Released m;
    m.core.set_running(false);
    m.core.cycle_balance = 37;
    m.core.run(512);
    EXPECT_EQ(m.core.cycle_balance, 37);
    EXPECT_EQ(m.core.instruction_count, 0u);
}

TEST(ArmRunLoop, GrantsAndOvershoot) {
    struct Case {
        std::int32_t start_balance, grant;
        std::uint64_t instructions;
        std::int32_t end_balance;
    } cases[] = {
        {0, 512, 57, 1},      // 57 branches of 9 cycles: -512 + 513
        {20, 512, 55, 3},     // overshoot paid first: from -492
        {0, 18, 2, 0},        // ends exactly at 0
        {600, 512, 0, 88},    // still owes cycles: nothing runs
        {-5, 0, 1, 4},        // a negative balance runs without a grant
    };
    for (const auto& k : cases) {
        Released m;
        m.bus.poke32(0, assemble1("b ."));
        m.core.cycle_balance = k.start_balance;
        m.core.run(k.grant);
        EXPECT_EQ(m.core.instruction_count, k.instructions) << k.start_balance << " " << k.grant;
        EXPECT_EQ(m.core.cycle_balance, k.end_balance) << k.start_balance << " " << k.grant;
    }
}

TEST(ArmRunLoop, AnInstructionThatStopsTheCoreEndsTheGrant) {
    // The MSR to a mode that does not exist holds the core; the grant has
    // cycles left, but nothing after that instruction runs, a skipped one
    // before it counts as run.
    Released m;
    m.core.flag_z = 1;
    const auto words = kavri::aica::test::assemble({"mov r0, #1", "movne r2, #3", "msr cpsr_c, #0xd5", "mov r1, #2"});
    for (std::size_t i = 0; i < words.size(); ++i) m.bus.poke32(4 * i, words[i]);
    m.core.run(512);
    EXPECT_FALSE(m.core.running);
    EXPECT_EQ(m.core.r[0], 1u);
    EXPECT_EQ(m.core.r[2], 0u);
    EXPECT_EQ(m.core.r[1], 0u);
    EXPECT_EQ(m.core.instruction_count, 3u);
    EXPECT_EQ(m.core.fetch_pc, 12u);
    EXPECT_EQ(m.core.cycle_balance, -512 + 3 * 6) << "6 cycles each, the MSR and the skipped one adding none";
}

TEST(ArmRunLoop, EveryConditionOnEveryFlagStateAtTheGrantsStartAndWithinIt) {
    // The condition field against the four flags, from the architecture's
    // table; NV never executes on this core.
    auto passes = [](std::uint32_t cond, bool n, bool z, bool c, bool v) {
        switch (cond) {
        case 0x0: return z;
        case 0x1: return !z;
        case 0x2: return c;
        case 0x3: return !c;
        case 0x4: return n;
        case 0x5: return !n;
        case 0x6: return v;
        case 0x7: return !v;
        case 0x8: return c && !z;
        case 0x9: return !c || z;
        case 0xA: return n == v;
        case 0xB: return n != v;
        case 0xC: return !z && n == v;
        case 0xD: return z || n != v;
        case 0xE: return true;
        default: return false;
        }
    };
    const std::uint32_t add = assemble1("add r0, r0, #1") & 0x0FFFFFFF;
    const std::uint32_t other = assemble1("mov r1, #5");
    for (std::uint32_t cond = 0; cond < 16; ++cond) {
        for (std::uint32_t flags = 0; flags < 16; ++flags) {
            const bool n = flags & 8, z = flags & 4, c = flags & 2, v = flags & 1;
            // First in the grant (the run loop's own step), then second (reached
            // from the instruction before it).
            for (std::uint32_t at : {0u, 4u}) {
                Released m;
                m.bus.poke32(0, at == 0 ? (cond << 28 | add) : other);
                m.bus.poke32(4, at == 0 ? other : (cond << 28 | add));
                m.core.flag_n = n, m.core.flag_z = z, m.core.flag_c = c, m.core.flag_v = v;
                m.core.run(12);
                const std::string where = "cond " + std::to_string(cond) + " flags " + std::to_string(flags) +
                                          " at " + std::to_string(at);
                EXPECT_EQ(m.core.r[0], passes(cond, n, z, c, v) ? 1u : 0u) << where;
                EXPECT_EQ(m.core.r[1], 5u) << where;
                EXPECT_EQ(m.core.instruction_count, 2u) << where;
                EXPECT_EQ(m.core.cycle_balance, 0) << where << ": 6 cycles each, run or not";
                EXPECT_EQ(m.core.fetch_pc, 8u) << where;
                EXPECT_EQ(m.core.flag_n + 2 * m.core.flag_z + 4 * m.core.flag_c + 8 * m.core.flag_v,
                          n + 2 * z + 4 * c + 8 * v)
                    << where;
            }
        }
    }
}

TEST(ArmRunLoop, TransfersWithinAGrantDoWhatTheSingleStepDoesInRamAndInTheRegisterWindow) {
    // Within a grant a single transfer runs in a form for sound RAM that hands
    // an access to the register window over to the full handler; either way
    // the outcome must be the single step's: registers, pc, cycles, sound RAM
    // and the window's accesses. Bases in RAM, in the window, and one word
    // below the window, which an offset or writeback carries into it.
    const char* texts[] = {
        "ldr r0, [r1, #4]",  "ldr r0, [r1], #4",   "ldr r0, [r1, #-4]!", "ldrb r0, [r1, r2]",
        "ldr r0, [r1, r2, lsl #2]!", "ldr r0, [r1, -r2, lsr #1]", "ldrt r0, [r1], #4", "ldr pc, [r1]",
        "str r0, [r1, #4]",  "strb r0, [r1], -r2", "str r0, [r1, r2, asr #1]!", "strbt r0, [r1], #1",
        "str r0, [r1, #-4]!", "ldr r1, [r1, #4]!",
    };
    int in_ram = 0, in_window = 0;
    for (const char* text : texts) {
        for (std::uint32_t base : {0x2000u, 0x00802000u, 0x00801FFCu}) {
            const std::uint32_t word = assemble1(text);
            auto prepare = [&](Released& m) {
                m.bus.poke32(0x1000, assemble1("mov r9, r9"));
                m.bus.poke32(0x1004, word);
                for (std::uint32_t a = 0x1FF0; a < 0x2010; a += 4) m.bus.poke32(a, 0x11111111u * (a & 0xF));
                m.core.r[0] = 0xCAFEF00D, m.core.r[1] = base, m.core.r[2] = 8;
            };
            Released stepped;
            prepare(stepped);
            stepped.core.fetch_pc = 0x1004;
            stepped.core.r[15] = 0x100C;
            stepped.core.step();
            Released granted;
            prepare(granted);
            granted.core.fetch_pc = 0x1000;
            granted.core.run(7);  // the first instruction leaves -1, so the transfer runs within the grant
            const std::string where = std::string(text) + " base " + std::to_string(base);
            EXPECT_EQ(granted.core.instruction_count, 2u) << where;
            EXPECT_EQ(granted.core.cycle_balance, -7 + 6 + stepped.core.cycle_balance) << where;
            EXPECT_EQ(granted.core.fetch_pc, stepped.core.fetch_pc) << where;
            for (int i = 0; i < 15; ++i) EXPECT_EQ(granted.core.r[i], stepped.core.r[i]) << where << " r" << i;
            EXPECT_EQ(granted.bus.accesses, stepped.bus.accesses) << where;
            ++(granted.bus.accesses.empty() ? in_ram : in_window);
            EXPECT_TRUE(granted.bus.ram == stepped.bus.ram) << where;
        }
    }
    EXPECT_GT(in_ram, 10);
    EXPECT_GT(in_window, 10);
}

TEST(ArmRunLoop, ResetLine) {
    Released m;
    auto& c = m.core;
    m.bus.poke32(0, assemble1("mov r0, #5"));
    m.bus.poke32(4, assemble1("b ."));
    c.run(512);
    ASSERT_EQ(c.r[0], 5u);
    const auto counted = c.instruction_count;
    c.set_running(true);  // already running: no reset
    EXPECT_EQ(c.r[0], 5u);
    c.set_running(false);
    EXPECT_FALSE(c.running);
    EXPECT_EQ(c.r[0], 5u) << "holding keeps the registers";
    c.set_running(true);
    EXPECT_EQ(c.r[0], 0u);
    EXPECT_EQ(c.fetch_pc, 0u);
    EXPECT_EQ(c.cycle_balance, 0);
    EXPECT_EQ(c.mode, 0x13u);
    EXPECT_EQ(c.cpsr, 0x53u);
    EXPECT_EQ(c.r[13], 0x03007F00u);
    EXPECT_EQ(c.irq_bank[0], 0x03007FA0u);
    EXPECT_EQ(c.user_bank[0], 0u);
    EXPECT_EQ(c.instruction_count, counted) << "counters run over the whole run";
}

TEST(ArmInterruptLatch, RequestsAndAcknowledges) {
    Released m;
    auto& c = m.core;
    c.request_interrupt(0x40, 3);  // FIQ masked after reset
    EXPECT_TRUE(c.latched);
    EXPECT_EQ(c.latched_level, 3u);
    EXPECT_EQ(c.fiq_line, 0u);
    c.request_interrupt(0x80, 5);
    EXPECT_EQ(c.latched_level, 3u) << "a new level does not replace a latched one";
    EXPECT_EQ(c.request_level, 5u);
    c.acknowledge_interrupt();
    EXPECT_TRUE(c.latched) << "still requested: latched again at once";
    EXPECT_EQ(c.latched_level, 5u);
    c.request_interrupt(0, 0);
    EXPECT_TRUE(c.latched) << "a withdrawn request leaves the latch";
    EXPECT_EQ(c.request_level, 5u);
    c.acknowledge_interrupt();
    EXPECT_FALSE(c.latched);
    EXPECT_EQ(c.fiq_line, 0u);
}

TEST(ArmInterruptLatch, ClearingFTakesTheLatchedInterruptBeforeTheNextInstruction) {
    Released m;
    auto& c = m.core;
    c.request_interrupt(0x40, 3);
    m.bus.poke32(0x1000, assemble1("msr cpsr_c, #0x13"));
    m.bus.poke32(0x1004, assemble1("mov r0, #7"));
    m.bus.poke32(0x1C, assemble1("mov r1, #9"));
    c.fetch_pc = 0x1000;
    c.run(7);  // the MSR, then the interrupt, then the word at 0x1C
    EXPECT_EQ(c.mode, 0x11u);
    EXPECT_EQ(c.r[14], 0x1008u);
    EXPECT_EQ(c.r[0], 0u);
    EXPECT_EQ(c.r[1], 9u);
    EXPECT_EQ(c.fiq_count, 1u);
}

TEST(ArmInterruptLatch, ReturnWithoutAcknowledgeTakesItAgain) {
    Released m;
    auto& c = m.core;
    c.fiq_enabled = 1;
    c.request_interrupt(0x40, 3);
    m.bus.poke32(0x1C, assemble1("subs pc, lr, #4"));
    m.bus.poke32(0x2000, assemble1("b ."));
    c.fetch_pc = 0x2000;
    c.run(20);  // interrupt, return, interrupt, return...
    EXPECT_GE(c.fiq_count, 2u);
    EXPECT_EQ(c.instruction_count, c.fiq_count) << "only handler returns run";

    // A handler that reads the level and acknowledges while the request has
    // been withdrawn runs once.
    Released n;
    auto& d = n.core;
    n.bus.core = &d;
    n.bus.interrupt_registers = true;
    d.fiq_enabled = 1;
    d.request_interrupt(0x40, 6);
    d.request_interrupt(0, 0);
    const auto words = kavri::aica::test::assemble({"mov r8, #0x00800000", "orr r8, r8, #0x2d00", "ldr r0, [r8]",
                                                    "mov r9, #1", "str r9, [r8, #4]", "subs pc, lr, #4"});
    for (std::size_t i = 0; i < words.size(); ++i) n.bus.poke32(0x1C + 4 * i, words[i]);
    n.bus.poke32(0x2000, assemble1("b ."));
    d.fetch_pc = 0x2000;
    d.run(200);
    EXPECT_EQ(d.fiq_count, 1u);
    EXPECT_EQ(d.mode, 0x13u);
    EXPECT_EQ(d.fetch_pc, 0x2000u);
    EXPECT_FALSE(d.latched);
    EXPECT_EQ(d.r[0], 6u) << "the handler read the latched level";
}

// The watch trace is read once per process, so each setting runs in a fresh
// copy of this test program, which runs the loop below instead of the tests.
std::string traced(const char* value, std::uint32_t loop_at, int grants) {
    const auto words = kavri::aica::test::assemble({"mov r0, #1", "b . - 4"});
    if (words.size() != 2) return "";
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(fds[0]);
        if (value) setenv("KAVRI_ARM7_WATCH", value, 1);
        else unsetenv("KAVRI_ARM7_WATCH");
        const std::string loop = std::to_string(loop_at) + "," + std::to_string(grants) + "," +
                                 std::to_string(words[0]) + "," + std::to_string(words[1]);
        setenv("KAVRI_ARM7_TEST_LOOP", loop.c_str(), 1);
        execl("/proc/self/exe", "arm7_fixture_test", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

// In the child: runs the two-instruction loop that the parent assembled, at
// the given address, before the tests start, and ends the process.
[[maybe_unused]] const bool child_loop = [] {
    const char* loop = std::getenv("KAVRI_ARM7_TEST_LOOP");
    if (!loop) return false;
    const std::uint32_t at = std::uint32_t(std::strtoul(loop, nullptr, 0));
    char* rest = std::strchr(const_cast<char*>(loop), ',') + 1;
    const int grants = int(std::strtol(rest, &rest, 10));
    const std::uint32_t first = std::uint32_t(std::strtoul(rest + 1, &rest, 10));
    const std::uint32_t second = std::uint32_t(std::strtoul(rest + 1, nullptr, 10));
    TestBus bus;
    ArmCore core(bus);
    core.set_running(true);
    bus.poke32(at, first);
    bus.poke32(at + 4, second);
    core.fetch_pc = at;
    for (int i = 0; i < grants; ++i) core.run(512);
    std::fflush(stderr);
    _exit(0);
}();

int lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

TEST(ArmWatchTrace, CountsAndFormat) {
    const std::string two = traced("0x1C,2", 0x1C, 3);
    EXPECT_EQ(lines(two), 2);
    EXPECT_EQ(two.substr(0, two.find('\n') + 1),
              "arm7 @0000001c: r0=00000000 r1=00000000 r2=00000000 r3=00000000 r4=00000000 r5=00000000 "
              "r6=00000000 r7=00000000 r8=00000000 r9=00000000 r10=00000000 r11=00000000 r12=00000000 "
              "r13=03007f00 r14=00000000 mode=13\n");
    EXPECT_EQ(lines(traced("0x1C", 0x1C, 3)), 8);
    EXPECT_EQ(lines(traced("28,20", 0x1C, 3)), 20) << "decimal address";
    EXPECT_EQ(lines(traced(nullptr, 0x1C, 3)), 0);
    EXPECT_EQ(lines(traced("0x1C,0", 0x1C, 3)), 0);
    EXPECT_EQ(lines(traced("0x1C,-3", 0x1C, 3)), 0);
    EXPECT_EQ(lines(traced("junk", 0, 1)), 8) << "text that is no number watches address 0";
}

}  // namespace
