// Fixture tables for what qemu-arm cannot check: misaligned accesses and the
// bus, the NV condition, modes and banks, exception entries and returns, the
// fast interrupt and its latch, the run loop, PC reads in register-shift
// forms, test instructions with Rd = 15, and cycle counts. Instructions are
// encoded by GNU as; a few words that as refuses are derived from an
// assembled word by changing one named field.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/arm7/fixture_cpu.h"

namespace {

using kavri::aica::test::assemble1;
using kavri::aica::test::Cpu;
using kavri::aica::test::RegisterAccess;

// ---- bus routines ---------------------------------------------------------

TEST(ArmBusRoutines, AddressDecodingMasksAndRotation) {
    Cpu m;
    auto& c = m.core;
    // Stored little-endian, these bytes read back as 0x44332211. Four different values make each
    // rotation distinct: a read at address 1 turns the aligned word right by 8, so 0x11 moves to
    // the top and gives 0x11443322.
    const std::uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(&m.bus.ram[0], bytes, 4);
    // The halfword at 0x2000 is 0x8001; a read that really started at 0x2001 would return 0x0280
    // instead.
    std::memcpy(&m.bus.ram[0x2000], "\x01\x80\x02\x03", 4);
    m.bus.ram[5] = 0x5A;
    // 0x12345678 without bits 31-24 is 0x345678, and without bits 22-21 it is 0x145678. Bit 23 is
    // clear, which selects sound RAM and not the register window.
    m.bus.ram[0x145678] = 0x77;

    // The reads happen while this table is initialised, in the order written, and the access log
    // is compared in that order at the end. Moving a row that reads the register window means
    // moving its entry in the expected list too.
    struct Case {
        const char* what;
        std::uint32_t got, want;
    } cases[] = {
        {"read32 aligned", c.read32(0), 0x44332211},
        {"read32 at 1 rotates by 8", c.read32(1), 0x11443322},
        {"read32 at 2 rotates by 16", c.read32(2), 0x22114433},
        {"read32 at 3 rotates by 24", c.read32(3), 0x33221144},
        {"read32 wraps at 2 MB", c.read32(0x00600000), 0x44332211},
        {"read16 at an odd address reads the even halfword below", c.read16(0x2001), 0x8001},
        {"read8 at 0x00200005 is sound RAM offset 5", c.read8(0x00200005), 0x5A},
        {"read8 ignores bits 31-24 and 22-21", c.read8(0x12345678), 0x77},
        {"read32 in the register window is not rotated", c.read32(0x00800002), 0xA5A50002},
        {"read8 of 0x2D00 through any mirror of the window", c.read8(0xFFFFAD00), 0xA5A52D00},
        {"read16 in the window keeps bit 0", c.read16(0x00800003), 0xA5A50003},
        {"fetch never reads the register window", c.fetch(0x00800000), 0x44332211},
        {"fetch drops the low address bits", c.fetch(0x00000003), 0x44332211},
    };
    for (const auto& k : cases) EXPECT_EQ(k.got, k.want) << k.what;

    // RAM reads and the fetch from 0x00800000 leave no entry here. 0xFFFFAD00 is logged as 0x2D00
    // because the window keeps the low 15 bits of the address.
    const std::vector<RegisterAccess> reads = {
        {false, 0x0002, 0xA5A50002, 4}, {false, 0x2D00, 0xA5A52D00, 1}, {false, 0x0003, 0xA5A50003, 2}};
    EXPECT_EQ(m.bus.accesses, reads);
}

TEST(ArmBusRoutines, Writes) {
    Cpu m;
    auto& c = m.core;
    c.write32(0x00000007, 0xCAFEF00D);
    EXPECT_EQ(m.bus.peek32(4), 0xCAFEF00Du) << "misaligned word write drops the low bits, unrotated";
    c.write8(0x00200009, 0x1234);
    EXPECT_EQ(m.bus.ram[9], 0x34);
    // Bit 15 drops out, so 0x00808001 reaches offset 0x0001, and 0x1234 is logged as the byte
    // 0x34.
    c.write8(0x00808001, 0x1234);
    c.write32(0x00FF7FFC, 0x89ABCDEF);
    const std::vector<RegisterAccess> writes = {{true, 0x0001, 0x34, 1}, {true, 0x7FFC, 0x89ABCDEF, 4}};
    EXPECT_EQ(m.bus.accesses, writes);
}

// ---- modes, banks and exception entries -----------------------------------

TEST(ArmModes, SoftwareInterruptFromUserMode) {
    Cpu m;
    auto& c = m.core;
    // User mode comes before the writes to r13 and r14; written earlier, they would belong to
    // supervisor mode and the user_bank checks would fail.
    m.enter(0x10);
    c.r[13] = 0xAAAA;
    c.r[14] = 0xBBBB;
    m.flags(1, 0, 1, 0);
    EXPECT_EQ(m.exec("swi #0x123456"), 9);
    EXPECT_EQ(c.mode, 0x13u);
    EXPECT_EQ(m.nzcv(), "N-C-");
    EXPECT_EQ(c.irq_enabled, 0);
    EXPECT_EQ(c.fiq_enabled, 1) << "F stays as it was";
    // N and C make the top digit 0xA, 0x10 is user mode, and clear bits 7 and 6 record that both
    // interrupts were enabled.
    EXPECT_EQ(c.spsr, 0xA0000010u);
    EXPECT_EQ(c.r[14], 0x1004u);
    EXPECT_EQ(c.r[13], 0x03007F00u) << "supervisor stack pointer from its bank";
    EXPECT_EQ(c.user_bank[0], 0xAAAAu);
    EXPECT_EQ(c.user_bank[1], 0xBBBBu);
    EXPECT_EQ(c.fetch_pc, 0x08u);
    EXPECT_EQ(c.swi_count, 1u);
}

// No bank changes here, so the entry overwrites the live r14 and SPSR: 0x5555 and 0x1234 are lost,
// while r13 stays. The saved 0x40000053 is Z, the F mask 0x40 and mode 0x13.
TEST(ArmModes, SoftwareInterruptFromSupervisorMode) {
    Cpu m;
    auto& c = m.core;
    c.r[14] = 0x5555;
    c.spsr = 0x1234;
    m.flags(0, 1, 0, 0);
    m.exec("swi #0");
    EXPECT_EQ(c.r[13], 0x03007F00u);
    EXPECT_EQ(c.r[14], 0x1004u);
    EXPECT_EQ(c.spsr, 0x40000053u);
    EXPECT_EQ(m.nzcv(), "-Z--");
}

TEST(ArmModes, UndefinedEntryForTheThumbBranchWord) {
    Cpu m;
    auto& c = m.core;
    EXPECT_EQ(m.exec("bx lr"), 6);
    EXPECT_EQ(c.mode, 0x1Bu);
    EXPECT_EQ(c.r[14], 0x1004u);
    EXPECT_EQ(c.spsr, 0x53u);
    EXPECT_EQ(c.fetch_pc, 0x04u);
    EXPECT_EQ(c.irq_enabled, 0);
    EXPECT_EQ(c.undefined_count, 1u);
}

TEST(ArmModes, FastInterruptEntryFromSupervisorMode) {
    Cpu m;
    auto& c = m.core;
    // The two sets carry different marks because r8-r12 are exchanged, not copied: after the entry
    // fiq_bank holds the supervisor values 8 to 12.
    for (int i = 0; i < 5; ++i) c.r[8 + i] = 8 + i, c.fiq_bank[i] = 0x80 + i;
    c.fiq_bank[5] = 0x8D;
    m.flags(0, 1, 0, 0);
    // F must be enabled before the request, otherwise the request is latched but the line stays
    // low and no entry follows.
    c.fiq_enabled = 1;
    c.request_interrupt(0x40, 3);
    EXPECT_EQ(c.fiq_line, 1u);
    // One step takes the interrupt and also runs the first handler instruction, hence r0 is 1 and
    // the next fetch is at 0x20.
    m.bus.poke32(0x1C, assemble1("mov r0, #1"));
    m.exec(assemble1("mov r0, #2"), 0x1000);  // not reached: the interrupt comes first
    EXPECT_EQ(c.mode, 0x11u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(c.r[8 + i], 0x80u + i);
        EXPECT_EQ(c.fiq_bank[i], 8u + i);
    }
    EXPECT_EQ(c.r[13], 0x8Du);
    EXPECT_EQ(c.spsr, 0x40000013u);
    EXPECT_EQ(m.nzcv(), "-Z--");
    EXPECT_EQ(c.irq_enabled, 0);
    EXPECT_EQ(c.fiq_enabled, 0);
    EXPECT_EQ(c.r[14], 0x1004u) << "address of the instruction not yet executed + 4";
    EXPECT_EQ(c.r[0], 1u);
    EXPECT_EQ(c.fetch_pc, 0x20u);
    EXPECT_EQ(c.fiq_count, 1u);
    EXPECT_TRUE(c.latched) << "the entry lowers the line but keeps the latch";
    EXPECT_EQ(c.fiq_line, 0u);
}

TEST(ArmModes, ExceptionReturns) {
    {  // MOVS pc, r14 back to user mode
        Cpu m;
        auto& c = m.core;
        c.user_bank[0] = 0x111, c.user_bank[1] = 0x222;
        c.spsr = 0x10000010;
        c.r[14] = 0x2000;
        // The target is read from the supervisor r14 before the banks change; afterwards r14 is
        // the user value 0x222, yet execution continues at 0x2000.
        EXPECT_EQ(m.exec("movs pc, lr"), 7);
        EXPECT_EQ(c.mode, 0x10u);
        EXPECT_EQ(c.r[13], 0x111u);
        EXPECT_EQ(c.r[14], 0x222u);
        EXPECT_EQ(m.nzcv(), "---V");
        EXPECT_EQ(c.irq_enabled, 1);
        EXPECT_EQ(c.fiq_enabled, 1);
        EXPECT_EQ(c.spsr, 0x10000010u) << "user mode keeps the SPSR it came back with";
        EXPECT_EQ(c.fetch_pc, 0x2000u);
    }
    {  // into FIQ mode from supervisor mode
        Cpu m;
        auto& c = m.core;
        for (int i = 0; i < 5; ++i) c.r[8 + i] = 8 + i, c.fiq_bank[i] = 0x80 + i;
        c.fiq_bank[5] = 0x8D, c.fiq_bank[6] = 0x8E, c.fiq_bank[7] = 0x77;
        c.spsr = 0x20000011;
        // The low two bits of the return address are dropped, so 0x3003 continues at 0x3000.
        c.r[14] = 0x3003;
        m.exec("movs pc, lr");
        EXPECT_EQ(c.mode, 0x11u);
        EXPECT_EQ(c.r[8], 0x80u);
        EXPECT_EQ(c.r[12], 0x84u);
        EXPECT_EQ(c.r[13], 0x8Du);
        EXPECT_EQ(c.r[14], 0x8Eu);
        EXPECT_EQ(c.fiq_bank[0], 8u);
        EXPECT_EQ(m.nzcv(), "--C-");
        EXPECT_EQ(c.spsr, 0x77u);
        EXPECT_EQ(c.fetch_pc, 0x3000u);
    }
    {  // SUBS pc, r14, #4 from FIQ mode into supervisor mode with Z set
        Cpu m;
        auto& c = m.core;
        m.flags(0, 1, 0, 0);
        // Passing true saves the CPSR with Z set into the new SPSR. N is set afterwards, and
        // 0x2008 - 4 would itself give only C, so a final Z alone proves that the flags come from
        // the SPSR.
        c.switch_mode(0x11, true);
        m.flags(1, 0, 0, 0);
        c.r[14] = 0x2008;
        EXPECT_EQ(m.exec("subs pc, lr, #4"), 7);
        EXPECT_EQ(c.mode, 0x13u);
        EXPECT_EQ(m.nzcv(), "-Z--");
        EXPECT_EQ(c.fiq_enabled, 0);
        EXPECT_EQ(c.irq_enabled, 1);
        EXPECT_EQ(c.fetch_pc, 0x2004u);
    }
}

TEST(ArmModes, SwitchToTheCurrentModeAndToNoMode) {
    Cpu m;
    auto& c = m.core;
    m.enter(0x11);
    c.r[8] = 0x88, c.r[13] = 0xD13, c.r[14] = 0xE14;
    m.enter(0x11);
    EXPECT_EQ(c.r[8], 0x88u) << "the double exchange leaves r8-r12";
    EXPECT_EQ(c.r[13], 0xD13u);
    EXPECT_EQ(c.r[14], 0xE14u);

    Cpu n;
    auto& d = n.core;
    d.r[14] = 0x4444;
    d.spsr = 0x99;
    // 0x15 names no mode: the supervisor r13, r14 and SPSR are still saved to their bank, but
    // nothing is loaded in their place, and the core stops.
    d.switch_mode(0x15, false);
    EXPECT_FALSE(d.running);
    EXPECT_EQ(d.mode, 0x15u);
    EXPECT_EQ(d.svc_bank[0], 0x03007F00u);
    EXPECT_EQ(d.svc_bank[1], 0x4444u);
    EXPECT_EQ(d.svc_bank[2], 0x99u);
    EXPECT_EQ(d.r[13], 0x03007F00u);
    EXPECT_EQ(d.r[14], 0x4444u);
    EXPECT_EQ(d.cpsr & 0x1F, 0x15u);
    d.run(512);
    EXPECT_EQ(d.instruction_count, 0u) << "a stopped core runs nothing";
}

TEST(ArmModes, UnpackRaisesTheLineOnlyWithALatch) {
    Cpu m;
    auto& c = m.core;
    c.cpsr = 0x13;
    c.unpack_cpsr();
    EXPECT_EQ(c.fiq_line, 0u);
    c.latched = true;
    c.unpack_cpsr();
    EXPECT_EQ(c.fiq_line, 1u);
    // 0x53 differs from 0x13 only in the F mask, bit 6. Unpacking works the line out afresh, so
    // masking F lowers it again even though an interrupt had been latched.
    c.cpsr = 0x53;
    c.unpack_cpsr();
    EXPECT_EQ(c.fiq_line, 0u);
}

}  // namespace
