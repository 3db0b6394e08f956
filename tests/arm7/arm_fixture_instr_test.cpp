// Fixture tables per instruction class, for the rules qemu-arm cannot check.

#include <gtest/gtest.h>

#include "tests/arm7/fixture_cpu.h"

namespace {

using kavri::aica::test::assemble;
using kavri::aica::test::assemble1;
using kavri::aica::test::Cpu;
using kavri::aica::test::RegisterAccess;
using kavri::aica::test::Snapshot;
using kavri::aica::test::with_register;

// ---- step, conditions, branches ---------------------------------------------

TEST(ArmStep, FailedConditionsAndNeverCostSixAndChangeNothing) {
    // The flags in each row make its condition false: GE needs N equal to V, so swpge gets N = 1,
    // V = 0. The rows span the instruction classes, including an mcr that would be undefined if
    // its condition held.
    struct Case {
        std::string text;
        int n, z, c, v;
    } cases[] = {
        {"addeq r0, r1, r2", 0, 0, 1, 1},  {"movne pc, r0", 0, 1, 0, 0},   {"swics #1", 0, 0, 0, 0},
        {"ldrcc r0, [r1]", 1, 1, 1, 1},    {"blmi .", 0, 0, 0, 0},         {"strplb r0, [r1]", 1, 0, 0, 0},
        {"ldrvsh r0, [r1]", 0, 0, 0, 0},   {"mcrvc p15, 0, r0, c1, c0, 0", 0, 0, 0, 1},
        {"stmhiia r0!, {r1}", 0, 1, 1, 0}, {"mulls r0, r1, r2", 0, 0, 1, 0}, {"swpge r0, r1, [r2]", 1, 0, 0, 0},
        {"ldmltia r0, {pc}", 1, 0, 0, 1},  {"movgts pc, lr", 1, 0, 0, 0},   {"bxle lr", 0, 0, 0, 0},
    };
    // texts and words run in parallel, and the NV words are appended to both, so index i names the
    // right case in each message.
    std::vector<std::string> texts;
    for (const auto& k : cases) texts.push_back(k.text);
    auto words = assemble(texts);
    ASSERT_EQ(words.size(), texts.size());
    // NV: condition 1111 over a data-processing word, a branch, SWI and an undefined one.
    for (std::uint32_t w : {0xF0000000u | (words[0] & 0x0FFFFFFF), 0xF0000000u | (assemble1("b .") & 0x0FFFFFFF),
                            0xF0000000u | (assemble1("swi #3") & 0x0FFFFFFF),
                            0xF0000000u | (assemble1("ldrh r0, [r1]") & 0x0FFFFFFF)})
        words.push_back(w), texts.push_back("NV form");
    for (std::size_t i = 0; i < words.size(); ++i) {
        Cpu m;
        // The table rows come first and bring their own flags; the appended NV words run with all
        // four flags set.
        if (i < std::size(cases)) m.flags(cases[i].n, cases[i].z, cases[i].c, cases[i].v);
        else m.flags(1, 1, 1, 1);
        // Nonzero, distinct values make a stray load, write-back, multiply or branch show up in
        // the snapshot comparison.
        m.core.r[0] = 0x2000, m.core.r[1] = 0x3000, m.core.r[2] = 0x4000;
        const Snapshot before(m.core);
        EXPECT_EQ(m.exec(words[i]), 6) << texts[i];
        EXPECT_EQ(m.core.fetch_pc, 0x1004u) << texts[i];
        EXPECT_TRUE(Snapshot(m.core).same_except_r15(before)) << texts[i];
        EXPECT_TRUE(m.bus.accesses.empty()) << texts[i];
        EXPECT_EQ(m.core.swi_count + m.core.undefined_count, 0u) << texts[i];
    }
}

TEST(ArmStep, Branches) {
    Cpu m;
    auto& c = m.core;
    EXPECT_EQ(m.exec("b .", 0x100), 9);
    // A branch to itself: the encoded offset is -8, because the program counter reads as the
    // address + 8.
    EXPECT_EQ(c.fetch_pc, 0x100u);

    EXPECT_EQ(m.exec("bl . + 72", 0x100), 9);
    // The link is the address of the next instruction, 0x100 + 4, and the target is 0x100 + 72 =
    // 0x148.
    EXPECT_EQ(c.r[14], 0x104u);
    EXPECT_EQ(c.fetch_pc, 0x148u);

    const std::uint32_t back = assemble1("b . - 8");
    // The target lies 8 below the instruction and 16 below the program counter it reads, so the
    // offset field is -4 words, 0xFFFFFC. Run at 0x4, it gives 4 + 8 - 16 = 0xFFFFFFFC, a wrap
    // below zero.
    ASSERT_EQ(back & 0xFFFFFF, 0xFFFFFCu);
    m.exec(back, 0x4);
    EXPECT_EQ(c.fetch_pc, 0xFFFFFFFCu);
    // 0x1FFFFC is 0xFFFFFFFC cut to the 2 MiB of sound RAM. A data access at that address goes to
    // the register window instead, so fetches and data must be routed differently.
    m.bus.poke32(0x1FFFFC, assemble1("mov r3, #42"));
    c.cycle_balance = 0;
    c.run(1);
    EXPECT_EQ(c.r[3], 42u) << "the fetch at 0xFFFFFFFC reads sound RAM offset 0x1FFFFC";

    Cpu s;
    EXPECT_EQ(s.exec("swi #0xFFFFFF"), 9);
}

TEST(ArmStep, UndefinedIndices) {
    // Each word takes the undefined entry: mode 0x1B, r14 = address + 4,
    // vector 0x04, 6 cycles, no bus access.
    const std::vector<std::string> texts = {
        "ldrh r0, [r1]", "strh r0, [r1, #2]", "ldrh r0, [r1], -r2", "ldc p1, c0, [r1]", "stc p2, c3, [r4, #8]!",
        "cdp p1, 0, c0, c0, c0, 0", "mcr p15, 0, r0, c1, c0, 0", "mrc p15, 0, r0, c0, c0, 0", "bx lr",
        "ldr r0, [r1, r2]", "str r0, [r1, -r2, lsl #3]", "mul r0, r1, r2", "swp r0, r1, [r2]", "ldrsb r0, [r1]",
        "ldrsh r0, [r1, #4]!", "tst r0, #1", "cmp r0, #1", "mrs r0, cpsr", "msr cpsr_f, r0"};
    auto words = assemble(texts);
    ASSERT_EQ(words.size(), texts.size());
    // Fields that the encodings of other cores use: bit 4 of a register offset,
    // bit 22 of a 32-bit multiply, bit 20 of a swap, L = 0 in a signed load,
    // S = 0 in TST and CMP with an immediate, column 1 of MRS and MSR.
    const std::uint32_t changes[][2] = {{9, 1u << 4}, {10, 1u << 4}, {11, 1u << 22}, {12, 1u << 20},
                                        {13, 1u << 20}, {14, 1u << 20}, {15, 1u << 20}, {16, 1u << 20},
                                        {17, 1u << 4}, {18, 1u << 4}};
    // The first nine words are undefined as assembled. The other ten are valid instructions until
    // one flipped bit moves them to an undefined index: bit 20 is set in the assembled ldrsb, for
    // example, and the XOR clears it.
    for (const auto& ch : changes) words[ch[0]] ^= ch[1];
    for (std::size_t i = 0; i < words.size(); ++i) {
        Cpu m;
        m.core.r[1] = 0x2000, m.core.r[2] = 0x10, m.core.r[4] = 0x3000;
        EXPECT_EQ(m.exec(words[i]), 6) << texts[i];
        EXPECT_EQ(m.core.mode, 0x1Bu) << texts[i];
        EXPECT_EQ(m.core.r[14], 0x1004u) << texts[i];
        EXPECT_EQ(m.core.fetch_pc, 0x04u) << texts[i];
        EXPECT_EQ(m.core.r[0], 0u) << texts[i];
        // Two of the forms would write back if they executed: the post-indexed ldrh would leave r1
        // at 0x1FF0, and the stc with "!" would leave r4 at 0x3008.
        EXPECT_EQ(m.core.r[1], 0x2000u) << texts[i];
        EXPECT_EQ(m.core.r[4], 0x3000u) << texts[i];
        EXPECT_EQ(m.core.undefined_count, 1u) << texts[i];
    }
}

TEST(ArmStep, DecodeTableHas454Handlers) {
    const auto& t = kavri::aica::arm_decode_table();
    std::vector<kavri::aica::ArmCore::Handler> distinct(t.handler.begin(), t.handler.end());
    // std::unique drops only adjacent repeats, so the pointers must be sorted first.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // The two totals pin the shape of the table. A change that adds, splits or merges handlers, or
    // defines another index, has to update them; 4096 - 1182 leaves 2914 defined indices.
    EXPECT_EQ(distinct.size(), 454u);
    EXPECT_EQ(std::count_if(t.name.begin(), t.name.end(), [](const char* n) { return std::string(n) == "undefined"; }),
              1182);
}

// ---- data processing ----------------------------------------------------------

TEST(ArmDataProcessing, ProgramCounterOperandsAndCosts) {
    // With an immediate operand r15 reads as the address + 8: 0x1008 + 4 = 0x100C. When a register
    // gives the shift amount, the instruction costs one cycle more and r15 as Rn or Rm reads as
    // the address + 12, so 0x100C comes out with r1 = 0. As the shift amount itself, r15 is still
    // the address + 8.
    struct Case {
        std::string text;
        std::uint32_t r1, r2, r3;
        std::uint32_t want_r0;
        int cycles;
    } cases[] = {
        {"add r0, pc, #4", 0, 0, 0, 0x100C, 6},
        {"add r0, pc, r1, lsl r2", 0, 0, 0, 0x100C, 7},
        {"mov r0, pc, lsl r2", 0, 0, 0, 0x100C, 7},
        {"orr r0, pc, r1, lsl r2", 0x1, 0, 0, 0x100D, 7},
        {"mov r0, r1, lsl pc", 1, 0, 0, 0x100, 7},  // amount: low byte of 0x1008
        {"and r0, r1, r2, lsl pc", 0xFFFFFFFF, 1, 0, 0x100, 7},
        {"add r0, r1, pc, ror r2", 0, 0, 0, 0x100C, 7},
        {"eor r0, r1, r2", 5, 3, 0, 6, 6},
        {"eor r0, r1, r2, lsl r3", 5, 3, 1, 3, 7},
        {"movs r0, r1, ror r2", 0x80000001, 64, 0, 0x80000001, 7},
    };
    for (const auto& k : cases) {
        Cpu m;
        m.core.r[1] = k.r1, m.core.r[2] = k.r2, m.core.r[3] = k.r3;
        EXPECT_EQ(m.exec(k.text), k.cycles) << k.text;
        EXPECT_EQ(m.core.r[0], k.want_r0) << k.text;
        EXPECT_EQ(m.core.fetch_pc, 0x1004u) << k.text;
    }
}

TEST(ArmDataProcessing, WritesToPc) {
    // Without S, a write to r15 is a plain branch with bits 1-0 cleared: 0x1002 goes to 0x1000 in
    // 6 cycles. With S, the SPSR also replaces the status, for one cycle more, and a shift by
    // register adds another. So ands with ror r3 costs 8, goes from 0x300F to 0x300C and ends in
    // mode 0x10.
    struct Case {
        std::string text;
        std::uint32_t r0, r14, spsr;
        std::uint32_t want_pc, want_mode;
        int cycles;
        bool running;
    } cases[] = {
        {"mov pc, r0", 0x1002, 0, 0, 0x1000, 0x13, 6, true},
        {"mov pc, lr", 0, 0x1003, 0, 0x1000, 0x13, 6, true},
        {"sub pc, r0, #0", 0x2003, 0, 0, 0x2000, 0x13, 6, true},
        {"and pc, r0, r1, ror r3", 0x3000, 0, 0, 0x3000, 0x13, 7, true},
        {"ands pc, r0, #0xfc", 0x3000, 0, 0x13, 0, 0x13, 7, true},
        {"ands pc, r0, r1, ror r3", 0x300F, 0, 0x10, 0x300C, 0x10, 8, true},
        {"movs pc, lr", 0, 0x4000, 0x1F, 0x4000, 0x1F, 7, true},
        {"movs pc, lr", 0, 0x4000, 0x00, 0x4000, 0x00, 7, false},  // SPSR names no mode: the core stops
        {"subs pc, lr, r1, lsl r3", 0, 0x5008, 0x12, 0x5008, 0x12, 8, true},
    };
    for (const auto& k : cases) {
        Cpu m;
        // All ones in r1 and a shift by 0 from r3 let AND pass r0 through. In the subs row, 0x5008
        // - 0xFFFFFFFF is 0x5009, which is aligned to 0x5008.
        m.core.r[0] = k.r0, m.core.r[1] = 0xFFFFFFFF, m.core.r[3] = 0;
        m.core.r[14] = k.r14, m.core.spsr = k.spsr;
        m.flags(0, 0, 1, 1);
        EXPECT_EQ(m.exec(k.text), k.cycles) << k.text;
        EXPECT_EQ(m.core.fetch_pc, k.want_pc) << k.text;
        EXPECT_EQ(m.core.mode, k.want_mode) << k.text;
        EXPECT_EQ(m.core.running, k.running) << k.text;
        // Only the rows without S have a zero SPSR and leave the core running; the others take
        // their flags from the SPSR.
        if (k.spsr == 0 && k.running) EXPECT_EQ(m.nzcv(), "--CV") << k.text << ": a branch keeps the flags";
    }
}

TEST(ArmDataProcessing, TestInstructionsWithRdFifteen) {
    {  // supervisor mode, SPSR user with N: flags set, then replaced; no branch
        Cpu m;
        // Bit 31 is N and the low five bits are user mode. The comparison of 0 with 0 sets Z
        // first, so "N---" below shows that the SPSR was applied after the flags were set.
        m.core.spsr = 0x80000010;
        m.core.r[0] = 0;
        EXPECT_EQ(m.exec("teqp r0, #0"), 7);
        EXPECT_EQ(m.core.mode, 0x10u);
        EXPECT_EQ(m.nzcv(), "N---");
        EXPECT_EQ(m.core.fetch_pc, 0x1004u);
    }
    {
        Cpu m;
        m.core.spsr = 0x80000010;
        EXPECT_EQ(m.exec("cmpp r0, r1, lsl r2"), 8);
        EXPECT_EQ(m.core.mode, 0x10u);
    }
    {  // user mode keeps the flags just set
        Cpu m;
        m.enter(0x10);
        m.core.pack_cpsr();
        // This copy is taken before the comparison and has Z clear, so "-Z--" at the end shows
        // that the older flags were not brought back.
        m.core.spsr = m.core.cpsr;  // as an MSR in user mode leaves it
        m.core.r[0] = 0;
        m.exec("teqp r0, #0");
        EXPECT_EQ(m.core.mode, 0x10u);
        EXPECT_EQ(m.nzcv(), "-Z--");
    }
}

// ---- status register transfer -----------------------------------------------

TEST(ArmStatusTransfer, UserMode) {
    Cpu m;
    auto& c = m.core;
    m.enter(0x10);
    c.pack_cpsr();
    const std::uint32_t before = c.cpsr;
    // The low byte 0xD3 asks for supervisor mode with both masks set. The _f write must take only
    // bits 31-28, and the _c write further down must take nothing in user mode.
    c.r[0] = 0xF00000D3;
    m.exec("msr cpsr_f, r0");
    EXPECT_EQ(m.nzcv(), "NZCV");
    EXPECT_EQ(c.mode, 0x10u);
    EXPECT_EQ(c.irq_enabled, 1);
    EXPECT_EQ(c.fiq_enabled, 1);
    // In user mode an MSR leaves the status from before the write in spsr, and this holds even for
    // the _c write that changes nothing.
    EXPECT_EQ(c.spsr, before);

    // The flags have changed since the last pack, so cpsr is packed again to give the value that
    // the next MSR should leave in spsr.
    c.pack_cpsr();
    const std::uint32_t before2 = c.cpsr;
    m.exec("msr cpsr_c, r0");
    EXPECT_EQ(c.mode, 0x10u) << "user mode cannot change mode or masks";
    EXPECT_EQ(c.irq_enabled, 1);
    EXPECT_EQ(c.spsr, before2);

    c.r[1] = 0x12345678;
    m.exec("msr spsr_fsxc, r1");
    EXPECT_EQ(c.spsr, before2) << "no SPSR in user mode";
    m.exec("mrs r2, spsr");
    EXPECT_EQ(c.r[2], before2);
}

TEST(ArmStatusTransfer, PrivilegedModes) {
    {
        Cpu m;
        // 0x03 has bits 7 and 6 clear, so both interrupts end up enabled, and forcing bit 4 turns
        // mode 0x03 into 0x13.
        EXPECT_EQ(m.exec("msr cpsr_c, #0x03"), 6);
        EXPECT_EQ(m.core.mode, 0x13u) << "bit 4 is forced";
        EXPECT_EQ(m.core.irq_enabled, 1);
        EXPECT_EQ(m.core.fiq_enabled, 1);
    }
    {
        Cpu m;
        auto& c = m.core;
        // r8-r14 and the seven FIQ bank words get separate patterns, 0x108-0x10E and 0xF00-0xF06.
        // Entering FIQ mode must exchange all seven, with bank word i matching r(8 + i), and
        // leaving it must put the first set back.
        for (int i = 8; i <= 14; ++i) c.r[i] = 0x100 + i;
        for (int i = 0; i < 7; ++i) c.fiq_bank[i] = 0xF00 + i;
        m.exec("msr cpsr_c, #0x11");
        EXPECT_EQ(c.mode, 0x11u);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(c.r[8 + i], 0xF00u + i);
        m.flags(1, 0, 0, 1);
        // Z alone is written, so the N and V set just before must go: the write replaces the four
        // flags and does not merge them.
        m.exec("msr cpsr_f, #0x40000000");
        EXPECT_EQ(m.nzcv(), "-Z--");
        EXPECT_EQ(c.r[8], 0xF00u) << "a flags-only write leaves the FIQ bank in place";
        m.exec("msr cpsr_c, #0xd3");
        EXPECT_EQ(c.mode, 0x13u);
        for (int i = 8; i <= 14; ++i) EXPECT_EQ(c.r[i], 0x100u + i);
    }
    {
        Cpu m;
        m.core.r[0] = 0xFFFFFFFF;
        m.exec("msr cpsr_fsxc, r0");
        EXPECT_EQ(m.core.mode, 0x1Fu);
        EXPECT_EQ(m.core.cpsr, 0xFFFFFFFFu) << "stored whole";
        m.exec("mrs r1, cpsr");
        EXPECT_EQ(m.core.r[1], 0xF00000DFu) << "a pack clears bits 27-8 and 5";
    }
    {
        Cpu m;
        m.exec("mrs r0, spsr");
        EXPECT_EQ(m.core.r[0], 0u) << "SPSR after reset";
        // The core needs a mode with its own SPSR for this; 0xD2 is IRQ mode with both masks set.
        m.exec("msr cpsr_c, #0xd2");
        m.core.r[1] = 0x0FFFFF2Au;
        m.exec("msr spsr_fsxc, r1");
        m.exec("mrs r2, spsr");
        EXPECT_EQ(m.core.r[2], 0x0FFFFF2Au) << "an SPSR takes any word";
    }
    {  // Rm = 15: flags from the top bits of the instruction's address + 8
        Cpu m;
        // OR with 0xF turns Rm from r0 into r15. Run at 0xF0001000 it reads 0xF0001008, whose top
        // four bits set all the flags.
        const std::uint32_t w = assemble1("msr cpsr_f, r0") | 0xF;
        m.exec(w, 0xF0001000);
        EXPECT_EQ(m.nzcv(), "NZCV");
    }
    {
        Cpu m;
        // Bits 15-12 hold Rd, so this makes r15 the destination. The value 0x53 is mode 0x13 with
        // bit 6 set and no flags, the status of a fresh core.
        m.exec(with_register(assemble1("mrs r0, cpsr"), 12, 15));
        EXPECT_EQ(m.core.fetch_pc, 0x1004u) << "no branch";
        EXPECT_EQ(m.core.r[15], 0x53u);
    }
    {
        Cpu m;
        // 0x15 names no mode. The core stops, but the mode and the status word still show what was
        // written.
        m.exec("msr cpsr_c, #0xd5");
        EXPECT_FALSE(m.core.running);
        EXPECT_EQ(m.core.mode, 0x15u);
        EXPECT_EQ(m.core.cpsr, 0xD5u);
    }
}

// ---- multiply -----------------------------------------------------------------

TEST(ArmMultiply, CyclesFollowTheMultiplier) {
    // MUL costs 8 cycles plus one for each further byte of the multiplier that matters, and
    // accumulating adds one; S adds nothing. Upper bytes that are all zeros are skipped, and all
    // ones too except in UMULL and UMLAL. So 0xFFFFFF00 costs 8 in MUL, 0xFFFFFEFF costs 9, and
    // UMLAL with 0xFFFFFF00 costs 8 + 3 + 1 = 12.
    struct Case {
        const char* text;  // multiplier in r3
        std::uint32_t rs;
        int cycles;
    } cases[] = {
        {"mul r0, r2, r3", 0xFFFFFFFF, 8},   {"umull r0, r1, r2, r3", 0xFFFFFFFF, 11},
        {"smull r0, r1, r2, r3", 0xFFFFFFFF, 8}, {"mul r0, r2, r3", 0xFFFFFF00, 8},
        {"mul r0, r2, r3", 0xFFFFFEFF, 9},   {"mul r0, r2, r3", 0x80000000, 11},
        {"mul r0, r2, r3", 0x100, 9},        {"mla r0, r2, r3, r1", 0x100, 10},
        {"mul r0, r2, r3", 0, 8},            {"mla r0, r2, r3, r1", 0, 9},
        {"muls r0, r2, r3", 0xFFFF, 9},      {"mul r0, r2, r3", 0x10000, 10},
        {"mul r0, r2, r3", 0xFFFFFF, 10},    {"mlas r0, r2, r3, r1", 0x1000000, 12},
        {"umlal r0, r1, r2, r3", 0xFF, 9},   {"umlal r0, r1, r2, r3", 0xFFFFFF00, 12},
        {"smlals r0, r1, r2, r3", 0xFFFFFF00, 9}, {"umulls r0, r1, r2, r3", 0x12345, 10},
    };
    for (const auto& k : cases) {
        Cpu m;
        m.core.r[2] = 7, m.core.r[3] = k.rs;
        EXPECT_EQ(m.exec(k.text), k.cycles) << k.text << " with " << std::hex << k.rs;
    }
    Cpu m;
    m.core.r[1] = 3, m.core.r[2] = 0x100;
    EXPECT_EQ(m.exec("mul r2, r1, r2"), 9) << "the old multiplier counts";
    EXPECT_EQ(m.core.r[2], 0x300u);
}

TEST(ArmMultiply, FieldsTheCoreIgnoresOrKeeps) {
    {  // RdHi = RdLo: the register ends with the high word, flags from all 64 bits
        Cpu m;
        // Bits 19-16 are RdHi, and clearing them makes it r0, the same as RdLo. The product is 5,
        // so its high word 0 is what stays in r0, while Z stays clear because the 64-bit result is
        // not zero.
        const std::uint32_t w = assemble1("umulls r0, r3, r1, r2") & ~(0xFu << 16);
        m.core.r[1] = 5, m.core.r[2] = 1;
        m.exec(w);
        EXPECT_EQ(m.core.r[0], 0u);
        EXPECT_EQ(m.nzcv(), "----");
    }
    {  // a MUL with bits 15-12 set behaves as if they were clear
        Cpu m;
        // Bits 15-12 are the accumulate register in MLA. With r7 = 1000, an added operand would
        // give 1042 instead of 42.
        const std::uint32_t w = assemble1("mul r0, r1, r2") | (7u << 12);
        m.core.r[1] = 6, m.core.r[2] = 7, m.core.r[7] = 1000;
        m.exec(w);
        EXPECT_EQ(m.core.r[0], 42u);
    }
    {  // r15 as the destination: no branch
        Cpu m;
        const std::uint32_t w = assemble1("muls r0, r1, r2") | (0xFu << 16);
        // The product 0x80000000 sets N. C and V are set beforehand to show that a multiply leaves
        // them alone.
        m.core.r[1] = 0x80000000, m.core.r[2] = 1;
        m.flags(0, 0, 1, 1);
        m.exec(w);
        EXPECT_EQ(m.core.fetch_pc, 0x1004u);
        EXPECT_EQ(m.nzcv(), "N-CV");
    }
}

// ---- swap and signed loads ------------------------------------------------------

TEST(ArmSwapAndSignedLoads, Table) {
    // SWP rotates a misaligned word as LDR does: 0x44332211 read at 0x1001 gives 0x11443322.
    // Signed halfwords are aligned down without rotation, so 0x2001 reads 0x8001 from 0x2000. The
    // addressing forms follow the usual rules: 0x2105 - 255 = 0x2006 is both the address and the
    // new base.
    struct Case {
        std::string text;
        std::uint32_t r1, r2;  // base or address, offset
        std::uint32_t want_r0, want_r1;
        int cycles;
    } cases[] = {
        {"swp r0, r3, [r1]", 0x1001, 0, 0x44332211u >> 8 | 0x11000000u, 0x1001, 6},
        {"ldrsb r0, [r1]", 0x2004, 0, 0xFFFFFF80, 0x2004, 10},
        {"ldrsb r0, [r1, #1]", 0x2004, 0, 0x7F, 0x2004, 10},
        {"ldrsh r0, [r1]", 0x2006, 0, 0xFFFF8000, 0x2006, 10},
        {"ldrsh r0, [r1, #1]", 0x2000, 0, 0xFFFF8000 | 0x8001, 0x2000, 10},  // odd: halfword at 0x2000
        {"ldrsb r0, [r1], -r2", 0x2004, 4, 0xFFFFFF80, 0x2000, 10},
        {"ldrsh r0, [r1, #-255]!", 0x2105, 0, 0xFFFF8000, 0x2006, 10},
        {"ldrsb r0, [r1, -r2]", 0x2104, 0x100, 0xFFFFFF80, 0x2104, 10},
    };
    for (const auto& k : cases) {
        Cpu m;
        std::memcpy(&m.bus.ram[0x1000], "\x11\x22\x33\x44", 4);
        std::memcpy(&m.bus.ram[0x2000], "\x01\x80\x22\x33\x80\x7F\x00\x80", 8);
        m.core.r[1] = k.r1, m.core.r[2] = k.r2, m.core.r[3] = 0xAABBCCDD;
        // Running at 0x3000 keeps the instruction away from the swap data at 0x1000, the address
        // used by default.
        EXPECT_EQ(m.exec(k.text, 0x3000), k.cycles) << k.text;
        EXPECT_EQ(m.core.r[0], k.want_r0) << k.text;
        EXPECT_EQ(m.core.r[1], k.want_r1) << k.text;
        if (k.text.rfind("swp", 0) == 0) EXPECT_EQ(m.bus.peek32(0x1000), 0xAABBCCDDu) << "stored unrotated";
    }
}

TEST(ArmSwapAndSignedLoads, RegisterWindowOrderAndRdFifteen) {
    {
        Cpu m;
        // Bit 23 selects the register window and the low 15 bits are the offset, so 0x00808010 is
        // register 0x10; bit 15 is dropped. The read has to come before the write.
        m.core.r[1] = 0x00808010, m.core.r[3] = 0x1234;
        m.bus.register_value = [](std::uint32_t, std::uint32_t) { return 0x5678u; };
        m.exec("swp r0, r3, [r1]");
        const std::vector<RegisterAccess> want = {{false, 0x0010, 0x5678, 4}, {true, 0x0010, 0x1234, 4}};
        EXPECT_EQ(m.bus.accesses, want);
        EXPECT_EQ(m.core.r[0], 0x5678u);
    }
    {
        Cpu m;
        m.core.r[1] = 0x2000;
        m.bus.ram[0x2000] = 0x99;
        // Source and destination are the same register, so the byte to store, 0xAB, must be taken
        // before the loaded 0x99 replaces it.
        m.core.r[0] = 0x1AB;
        m.exec("swpb r0, r0, [r1]");
        EXPECT_EQ(m.core.r[0], 0x99u);
        EXPECT_EQ(m.bus.ram[0x2000], 0xAB);
    }
    {
        Cpu m;
        m.core.r[1] = 0x2000;
        m.bus.poke32(0x2000, 0x8888);
        m.core.r[3] = 7;
        // r15 as Rd loses the loaded 0x8888 without a branch, but the store half of the swap still
        // happens.
        EXPECT_EQ(m.exec(with_register(assemble1("swp r0, r3, [r1]"), 12, 15)), 6);
        EXPECT_EQ(m.core.fetch_pc, 0x1004u);
        EXPECT_EQ(m.bus.peek32(0x2000), 7u);
    }
    {
        Cpu m;
        m.core.r[1] = 0x2000;
        m.bus.ram[0x2000] = 0x80;
        EXPECT_EQ(m.exec(with_register(assemble1("ldrsb r0, [r1]"), 12, 15)), 10);
        EXPECT_EQ(m.core.fetch_pc, 0x1004u);
    }
    {  // a post-indexed signed load with W = 1 behaves as with W = 0
        const std::uint32_t plain = assemble1("ldrsb r0, [r1], -r2");
        for (std::uint32_t w : {plain, plain | (1u << 21)}) {
            Cpu m;
            m.core.r[1] = 0x2000, m.core.r[2] = 0x10;
            m.bus.ram[0x2000] = 0xFE;
            EXPECT_EQ(m.exec(w), 10);
            EXPECT_EQ(m.core.r[0], 0xFFFFFFFEu);
            EXPECT_EQ(m.core.r[1], 0x1FF0u);
        }
    }
    {  // write-back with Rn = Rd keeps the loaded value
        Cpu m;
        m.core.r[1] = 0x2010;
        m.bus.ram[0x2010 - 255] = 0xF5;
        m.exec("ldrsb r1, [r1, #-255]!");
        EXPECT_EQ(m.core.r[1], 0xFFFFFFF5u);
    }
    {  // a down offset below 0 wraps to 0xFFFFFF11, which has bit 23 set: the register window
        Cpu m;
        m.core.r[1] = 0x10;
        m.bus.register_value = [](std::uint32_t, std::uint32_t) { return 0x1F0u; };
        m.exec("ldrsb r0, [r1, #-255]");
        const std::vector<RegisterAccess> want = {{false, 0x7F11, 0x1F0, 1}};
        EXPECT_EQ(m.bus.accesses, want);
        EXPECT_EQ(m.core.r[0], 0xFFFFFFF0u) << "only the low byte is sign-extended";
    }
}

// ---- single data transfer -------------------------------------------------------

TEST(ArmSingleTransfer, Loads) {
    // The two LDRT forms differ when Rd is r15: the register form branches like LDR, and the
    // immediate form only moves the base.
    const std::uint32_t ldrt_imm = assemble1("ldrt r0, [r1], #4"), ldrt_reg = assemble1("ldrt r0, [r1], r2");
    // A misaligned load rotates the word right by 8 bits for each byte of misalignment: the ASR
    // #32 row reads 0x2001 - (-1) = 0x2002, a rotation by 16, giving 0x22114433. Loading r15
    // clears bits 1-0 and costs 12 cycles instead of 10. With r15 as the base the address is
    // 0x1008 + 0x1008 = 0x2010.
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint32_t r1, r2;
        std::uint32_t want_r0, want_r1, want_pc;
        int cycles;
    } cases[] = {
        {"post-indexed down", assemble1("ldr r0, [r1], #-4"), 0x2000, 0, 0x44332211, 0x1FFC, 0x1004, 10},
        {"post-indexed up", assemble1("ldr r0, [r1], #4"), 0x2000, 0, 0x44332211, 0x2004, 0x1004, 10},
        {"misaligned word rotates", assemble1("ldr r0, [r1]"), 0x2001, 0, 0x11443322, 0x2001, 0x1004, 10},
        {"LSR #32 offset is 0", assemble1("ldr r0, [r1, r2, lsr #32]"), 0x2000, 0xFFFFFFFF, 0x44332211, 0x2000,
         0x1004, 10},
        {"ASR #32 of a negative offset is -1", assemble1("ldr r0, [r1, -r2, asr #32]"), 0x2001, 0x80000000,
         0x22114433, 0x2001, 0x1004, 10},
        {"LDR into pc branches", with_register(assemble1("ldr r0, [r1]"), 12, 15), 0x2010, 0, 0, 0x2010, 0x1234, 12},
        {"LDRT immediate into pc does not", with_register(ldrt_imm, 12, 15), 0x2010, 0, 0, 0x2014, 0x1004, 10},
        {"LDRT register into pc branches", with_register(ldrt_reg, 12, 15), 0x2010, 4, 0, 0x2014, 0x1234, 12},
        {"LDRB into pc does not", with_register(assemble1("ldrb r0, [r1]"), 12, 15), 0x2010, 0, 0, 0x2010, 0x1004,
         10},
        {"Rn = Rd keeps the loaded value", with_register(assemble1("ldr r0, [r1, #4]!"), 12, 1), 0x200C, 0, 0,
         0x1237, 0x1004, 10},
        {"post-indexed Rn = Rd", with_register(assemble1("ldr r0, [r1], #8"), 12, 1), 0x2010, 0, 0, 0x1237, 0x1004,
         10},
        {"write-back into r15 is lost", with_register(assemble1("ldr r0, [r3, r2]!"), 16, 15), 0, 0x1008, 0x1237,
         0, 0x1004, 10},
    };
    for (const auto& k : cases) {
        Cpu m;
        std::memcpy(&m.bus.ram[0x2000], "\x11\x22\x33\x44", 4);
        m.bus.poke32(0x2010, 0x00001237);
        // r0 starts at 0, so rows that load another register can also check that r0 was left
        // alone.
        m.core.r[0] = 0, m.core.r[1] = k.r1, m.core.r[2] = k.r2;
        EXPECT_EQ(m.exec(k.word), k.cycles) << k.what;
        EXPECT_EQ(m.core.r[0], k.want_r0) << k.what;
        EXPECT_EQ(m.core.r[1], k.want_r1) << k.what;
        EXPECT_EQ(m.core.fetch_pc, k.want_pc) << k.what;
    }
}

TEST(ArmSingleTransfer, StoresAndWriteBack) {
    {
        Cpu m;
        m.core.r[0] = 0xCAFEF00D, m.core.r[1] = 0x2001;
        EXPECT_EQ(m.exec("str r0, [r1]"), 9);
        EXPECT_EQ(m.bus.peek32(0x2000), 0xCAFEF00Du) << "a misaligned store drops the low bits, unrotated";
    }
    {
        Cpu m;
        m.core.r[1] = 0x2000;
        m.exec("str pc, [r1]");
        // A single store writes r15 as the address + 8; a block store writes the address + 12.
        EXPECT_EQ(m.bus.peek32(0x2000), 0x1008u);
    }
    {
        Cpu m;
        m.core.r[1] = 0x2000;
        m.exec("str r1, [r1, #8]!");
        EXPECT_EQ(m.bus.peek32(0x2008), 0x2008u) << "pre-indexed write-back first: the new base is stored";
        EXPECT_EQ(m.core.r[1], 0x2008u);
    }
    {
        Cpu m;
        m.core.r[1] = 0x2000;
        // Bits 19-16 hold Rn, so this replaces r2 with r1 and makes base and source one register.
        const std::uint32_t w = with_register(assemble1("str r1, [r2], #8"), 16, 1);  // Rn = Rd = r1
        m.exec(w);
        EXPECT_EQ(m.bus.peek32(0x2000), 0x2000u) << "post-indexed: the old base is stored";
        EXPECT_EQ(m.core.r[1], 0x2008u);
    }
    {
        Cpu m;
        m.core.r[1] = 0x2000;
        m.bus.poke32(0x2000, 0x5555);
        m.exec(with_register(assemble1("ldr r1, [r2], #8"), 16, 1));
        EXPECT_EQ(m.core.r[1], 0x5555u) << "a load with Rn = Rd keeps the loaded value";
    }
    {
        Cpu m;
        // The address has bit 23 set, so both accesses reach register 0x40. The store is cut to
        // 0xFF before the bus sees it, while the value read arrives whole and the core keeps its
        // low byte.
        m.core.r[0] = 0x1FF, m.core.r[1] = 0x00800040;
        m.exec("strb r0, [r1]");
        m.bus.register_value = [](std::uint32_t, std::uint32_t) { return 0xABCDu; };
        m.exec("ldrb r2, [r1]");
        const std::vector<RegisterAccess> want = {{true, 0x40, 0xFF, 1}, {false, 0x40, 0xABCD, 1}};
        EXPECT_EQ(m.bus.accesses, want);
        EXPECT_EQ(m.core.r[2], 0xCDu) << "a byte load keeps bits 7-0";
    }
}

// ---- block data transfer ----------------------------------------------------------

TEST(ArmBlockTransfer, AddressesWriteBackAndCosts) {
    {
        Cpu m;
        // Clearing bits 15-0 empties the register list. Nothing is transferred and the base stays
        // put despite the "!", yet the instruction still costs 8 cycles.
        const std::uint32_t empty = assemble1("ldmia r0!, {r1}") & ~0xFFFFu;
        m.core.r[0] = 0x2000;
        EXPECT_EQ(m.exec(empty), 8);
        EXPECT_EQ(m.core.r[0], 0x2000u);
        EXPECT_EQ(m.core.fetch_pc, 0x1004u);
    }
    {
        Cpu m;
        // The transfers ignore bits 1-0 of the base, but write-back keeps them: the words land at
        // 0x1000 and 0x1004, and r2 becomes 0x1002 + 8 = 0x100A.
        m.core.r[0] = 0xA, m.core.r[1] = 0xB, m.core.r[2] = 0x1002;
        EXPECT_EQ(m.exec("stmia r2!, {r0, r1}"), 12);
        EXPECT_EQ(m.bus.peek32(0x1000), 0xAu);
        EXPECT_EQ(m.bus.peek32(0x1004), 0xBu);
        EXPECT_EQ(m.core.r[2], 0x100Au);
    }
    {
        Cpu m;
        m.core.r[0] = 0xA, m.core.r[13] = 0x1000, m.core.r[14] = 0xE;
        // Three registers take 12 bytes, so the block starts at 0xFF4, and lower registers go to
        // lower addresses whatever the direction.
        m.exec("stmdb sp!, {r0, sp, lr}", 0x3000);
        EXPECT_EQ(m.bus.peek32(0xFF4), 0xAu);
        EXPECT_EQ(m.bus.peek32(0xFF8), 0xFF4u) << "a lower register went first: the new base is stored";
        EXPECT_EQ(m.bus.peek32(0xFFC), 0xEu);
        EXPECT_EQ(m.core.r[13], 0xFF4u);
    }
    {
        Cpu m;
        m.core.r[13] = 0x1000, m.core.r[14] = 0xE;
        // Here sp is the lowest register in the list, so its old value is stored before write-back
        // takes effect.
        m.exec("stmdb sp!, {sp, lr}", 0x3000);
        EXPECT_EQ(m.bus.peek32(0xFF8), 0x1000u);
        EXPECT_EQ(m.core.r[13], 0xFF8u);
    }
    {
        Cpu m;
        m.core.r[0] = 0x2000;
        m.bus.poke32(0x2000, 0x77), m.bus.poke32(0x2004, 0x88);
        m.exec("ldmia r0!, {r0, r1}");
        EXPECT_EQ(m.core.r[0], 0x77u) << "the base is in the list: no write-back";
    }
    {
        Cpu m;
        m.core.r[0] = 0x2000;
        EXPECT_EQ(m.exec("stmia r0, {r1, pc}"), 12);
        EXPECT_EQ(m.bus.peek32(0x2004), 0x100Cu) << "r15 is stored as the address + 12";
    }
    {
        Cpu m;
        m.core.r[0] = 0x2000;
        // The loaded address loses bits 1-0, and without "^" the flags and mode stay as they were.
        m.bus.poke32(0x2000, 0x4003);
        m.flags(1, 0, 1, 0);
        EXPECT_EQ(m.exec("ldmia r0, {pc}"), 11);
        EXPECT_EQ(m.core.fetch_pc, 0x4000u);
        EXPECT_EQ(m.nzcv(), "N-C-");
    }
    {
        Cpu m;
        m.bus.poke32(0, 0x20);
        // Decrement-after from 0 with two registers covers 0xFFFFFFFC and 0. The first load wraps
        // into the register window and the second comes from RAM, so routing is decided for each
        // word.
        m.core.r[2] = 0;
        m.exec("ldmda r2, {r0, r1}");
        EXPECT_EQ(m.core.r[0], 0xA5A57FFCu) << "address 0xFFFFFFFC has bit 23 set: register 0x7FFC";
        EXPECT_EQ(m.core.r[1], 0x20u);
    }
    {
        Cpu m;
        m.core.r[0] = 0xA, m.core.r[1] = 0xB;
        const std::uint32_t w = with_register(assemble1("stmia r3!, {r0, r1, r4}"), 16, 15);
        m.exec(w);
        EXPECT_EQ(m.bus.peek32(0x1008), 0xAu) << "base = address + 8";
        EXPECT_EQ(m.core.fetch_pc, 0x1004u) << "write-back into r15 never branches";
    }
    {
        Cpu m;
        // 0x00808000 is register offset 0. The block must reach the bus as separate word accesses
        // in ascending order.
        m.core.r[5] = 0x00808000;
        m.core.r[0] = 1, m.core.r[1] = 2, m.core.r[2] = 3;
        m.exec("stmia r5, {r0-r2}");
        const std::vector<RegisterAccess> want = {{true, 0, 1, 4}, {true, 4, 2, 4}, {true, 8, 3, 4}};
        EXPECT_EQ(m.bus.accesses, want);
    }
}

TEST(ArmBlockTransfer, UserBankAndExceptionReturn) {
    {  // LDMDB ^ with r15 in IRQ mode back to user mode
        Cpu m;
        auto& c = m.core;
        c.user_bank[0] = 0x5D, c.user_bank[1] = 0x5E;
        m.exec("msr cpsr_c, #0xd2");
        // The SPSR holds C and user mode, which the load of r15 with "^" must restore. The block
        // starts at 0x2010 - 12 = 0x2004.
        c.spsr = 0x20000010;
        c.r[4] = 0x2010;
        m.bus.poke32(0x2004, 0xA0), m.bus.poke32(0x2008, 0xE1), m.bus.poke32(0x200C, 0x3001);
        EXPECT_EQ(m.exec("ldmdb r4, {r0, lr, pc}^"), 15);
        EXPECT_EQ(c.r[0], 0xA0u);
        // The registers are loaded while IRQ mode is still active and the mode changes afterwards,
        // so 0xE1 is banked away and r13 and r14 come from the user bank.
        EXPECT_EQ(c.irq_bank[1], 0xE1u) << "the loaded r14 went to the IRQ bank";
        EXPECT_EQ(c.mode, 0x10u);
        EXPECT_EQ(c.r[13], 0x5Du);
        EXPECT_EQ(c.r[14], 0x5Eu);
        EXPECT_EQ(m.nzcv(), "--C-");
        EXPECT_EQ(c.fetch_pc, 0x3000u);
    }
    {  // STMIA ^ in supervisor, FIQ and user mode
        for (std::uint32_t mode : {0x13u, 0x11u, 0x10u}) {
            Cpu m;
            auto& c = m.core;
            c.r[12] = 0xC, c.r[13] = 0xD, c.r[14] = 0xE;
            c.user_bank[0] = 0x5D, c.user_bank[1] = 0x5E;
            c.fiq_bank[4] = 0xFC;
            // The switch puts 0xFC in r12 and the earlier 0xC in the FIQ bank. Overwriting the
            // live r12 then proves that the store uses the banked user value.
            if (mode == 0x11) c.switch_mode(0x11, true), c.r[12] = 0xF12;  // FIQ bank word now holds the user r12
            // Entering user mode replaces r13 and r14, so they are set again to values that differ
            // from user_bank; in this mode the live registers are the user ones.
            if (mode == 0x10) m.enter(0x10), c.r[13] = 0xD, c.r[14] = 0xE;
            c.r[0] = 0x2000;
            m.exec("stmia r0, {r12, sp, lr}^");
            const std::uint32_t r12 = 0xC;
            const std::uint32_t r13 = mode == 0x10 ? 0xD : 0x5D, r14 = mode == 0x10 ? 0xE : 0x5E;
            EXPECT_EQ(m.bus.peek32(0x2000), r12) << std::hex << mode;
            EXPECT_EQ(m.bus.peek32(0x2004), r13) << std::hex << mode;
            EXPECT_EQ(m.bus.peek32(0x2008), r14) << std::hex << mode;
        }
    }
    {  // LDMIA ^ ! without r15 in IRQ mode, base r13 in the list
        Cpu m;
        auto& c = m.core;
        m.exec("msr cpsr_c, #0xd2");
        c.r[13] = 0x2000;
        m.bus.poke32(0x2000, 0x11), m.bus.poke32(0x2004, 0x22);
        // Without r15 in the list, "^" sends the loaded r13 to the user bank and does not restore
        // the SPSR, so the core stays in IRQ mode with its own r13 as the base.
        m.exec("ldmia sp!, {r0, sp}^");
        EXPECT_EQ(c.r[0], 0x11u);
        EXPECT_EQ(c.user_bank[0], 0x22u);
        EXPECT_EQ(c.r[13], 0x2000u) << "list bit 13 set: no write-back";
        EXPECT_EQ(c.mode, 0x12u);
    }
}

}  // namespace
