#pragma once
// A released core over a test bus, for the fixture tables.

#include <cstring>
#include <string>

#include "arm7/arm_core.h"
#include "tests/arm7/assemble.h"
#include "tests/arm7/test_bus.h"

namespace kavri::aica::test {

// Replaces the 4-bit register field at bit `lsb` of an assembled word (for the
// few forms that GNU as refuses, such as r15 as a load destination).
inline std::uint32_t with_register(std::uint32_t word, int lsb, std::uint32_t reg) {
    return (word & ~(0xFu << lsb)) | (reg << lsb);
}

// A core released from reset (supervisor mode, address 0) over a test bus.
struct Cpu {
    TestBus bus;
    ArmCore core{bus};
    Cpu() {
        core.reset();
        core.set_running(false);
        core.set_running(true);
    }
    // Runs the one instruction `word` placed at `at`; returns its cycles.
    int exec(std::uint32_t word, std::uint32_t at = 0x1000) {
        bus.poke32(at, word);
        core.fetch_pc = at;
        core.cycle_balance = 0;
        core.run(1);
        return core.cycle_balance + 1;
    }
    int exec(const std::string& text, std::uint32_t at = 0x1000) { return exec(assemble1(text), at); }
    void flags(int n, int z, int c, int v) {
        core.flag_n = n, core.flag_z = z, core.flag_c = c, core.flag_v = v;
    }
    std::string nzcv() const {
        return std::string(core.flag_n ? "N" : "-") + (core.flag_z ? "Z" : "-") + (core.flag_c ? "C" : "-") +
               (core.flag_v ? "V" : "-");
    }
    // Enters a mode the way MSR does (status word from the SPSR of the mode left).
    void enter(std::uint32_t mode) { core.switch_mode(mode, false); }
};

// Everything an instruction could change, for "changed nothing else" checks.
struct Snapshot {
    std::uint32_t r[16], banks[22], cpsr, spsr, mode;
    std::uint8_t flags[6];
    explicit Snapshot(const ArmCore& c) {
        std::memcpy(r, c.r, sizeof r);
        std::memcpy(banks, c.irq_bank, 12);
        std::memcpy(banks + 3, c.user_bank, 8);
        std::memcpy(banks + 5, c.svc_bank, 12);
        std::memcpy(banks + 8, c.abort_bank, 12);
        std::memcpy(banks + 11, c.undefined_bank, 12);
        std::memcpy(banks + 14, c.fiq_bank, 32);
        cpsr = c.cpsr, spsr = c.spsr, mode = c.mode;
        const std::uint8_t f[6] = {c.flag_n, c.flag_z, c.flag_c, c.flag_v, c.irq_enabled, c.fiq_enabled};
        std::memcpy(flags, f, 6);
    }
    bool same_except_r15(const Snapshot& o) const {
        return std::memcmp(r, o.r, 15 * 4) == 0 && std::memcmp(banks, o.banks, sizeof banks) == 0 &&
               cpsr == o.cpsr && spsr == o.spsr && mode == o.mode && std::memcmp(flags, o.flags, 6) == 0;
    }
};

}  // namespace kavri::aica::test
