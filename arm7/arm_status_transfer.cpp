// Status register transfer: MRS from the CPSR or the SPSR, and MSR to either
// from a register or a rotated immediate, with the byte mask c, x, s, f.

#include "arm7/arm_handlers.h"

namespace kavri::aica::detail {

namespace {

void op_mrs_cpsr(ArmCore& c, std::uint32_t w) {
    c.pack_cpsr();
    c.r[(w >> 12) & 15] = c.cpsr;
}

void op_mrs_spsr(ArmCore& c, std::uint32_t w) { c.r[(w >> 12) & 15] = c.spsr; }

template <bool Imm>
std::uint32_t msr_source(const ArmCore& c, std::uint32_t w) {
    if constexpr (Imm) return ror32(w & 0xFF, ((w >> 8) & 0xF) * 2);
    return c.r[w & 15];
}

template <bool Imm>
void op_msr_cpsr(ArmCore& c, std::uint32_t w) {
    c.pack_cpsr();
    const std::uint32_t source = msr_source<Imm>(c, w);
    std::uint32_t value = c.cpsr;
    if (c.mode > 0x10) {  // only the flags byte may change in user mode
        if (w & (1u << 16)) value = (value & ~0x000000FFu) | (source & 0x000000FFu);
        if (w & (1u << 17)) value = (value & ~0x0000FF00u) | (source & 0x0000FF00u);
        if (w & (1u << 18)) value = (value & ~0x00FF0000u) | (source & 0x00FF0000u);
    }
    if (w & (1u << 19)) value = (value & ~0xFF000000u) | (source & 0xFF000000u);
    value |= 0x10;
    // The switch banks the status as it was; only then is the new word stored.
    c.switch_mode(value & 0x1F, false);
    c.cpsr = value;
    c.unpack_cpsr();
}

template <bool Imm>
void op_msr_spsr(ArmCore& c, std::uint32_t w) {
    if (c.mode <= 0x10 || c.mode >= 0x1F) return;  // user and system mode have no SPSR
    const std::uint32_t source = msr_source<Imm>(c, w);
    for (int byte = 0; byte < 4; ++byte) {
        if (w & (1u << (16 + byte))) {
            const std::uint32_t mask = 0xFFu << (8 * byte);
            c.spsr = (c.spsr & ~mask) | (source & mask);
        }
    }
}

}  // namespace

void install_status_transfer(ArmDecodeTable& t) {
    set(t, 0x100, pair_of<op_mrs_cpsr>(), "mrs");
    set(t, 0x140, pair_of<op_mrs_spsr>(), "mrs");
    set(t, 0x120, pair_of<op_msr_cpsr<false>>(), "msr");
    set(t, 0x160, pair_of<op_msr_spsr<false>>(), "msr");
    for (std::uint32_t col = 0; col < 16; ++col) {
        set(t, 0x320 | col, pair_of<op_msr_cpsr<true>>(), "msr");
        set(t, 0x360 | col, pair_of<op_msr_spsr<true>>(), "msr");
    }
}

}  // namespace kavri::aica::detail
