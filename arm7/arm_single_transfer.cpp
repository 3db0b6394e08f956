// Single data transfer: LDR, STR, LDRB, STRB and their T forms, with an
// immediate or a shifted-register offset, pre- or post-indexed.

#include "arm7/arm_handlers.h"

namespace kavri::aica::detail {

namespace {

enum Offset { kImm12, kLsl, kLsr, kAsr, kRor };

// Amount and shift type are constant fields in the instruction word, and the carry is read here
// but not updated. Only LSL treats an amount of 0 as no shift; the other three give it a meaning
// of their own.
template <int O>
std::uint32_t offset_of(const ArmCore& c, std::uint32_t w) {
    if constexpr (O == kImm12) {
        return w & 0xFFF;
    } else {
        const std::uint32_t v = c.r[w & 15], a = (w >> 7) & 31;
        if constexpr (O == kLsl) return v << a;
        // An amount of 0 encodes a shift by 32, which C++ leaves undefined on a 32-bit value. The
        // results are therefore spelled out: 0 here, and 32 copies of the sign bit for ASR below.
        if constexpr (O == kLsr) return a ? v >> a : 0;
        if constexpr (O == kAsr) return a ? std::uint32_t(std::int32_t(v) >> a) : ((v >> 31) ? 0xFFFFFFFFu : 0u);
        // A rotate by 0 encodes RRX, a 33-bit rotate by one through the carry: with carry 1, v = 3
        // gives 0x80000001.
        if constexpr (O == kRor) return a ? ror32(v, a) : ((std::uint32_t(c.flag_c) << 31) | (v >> 1));
    }
}

// NoBranch: LDRT with an immediate offset, whose load into r15 does not branch.
// RamOnly: the form for sound RAM (ArmCore::RamHandler), which declines an
// access to the register window before it changes anything.
template <bool P, bool U, bool B, bool W, bool L, int O, bool NoBranch, bool RamOnly>
bool transfer(ArmCore& c, std::uint32_t w) {
    const std::uint32_t offset = offset_of<O>(c, w);
    const std::uint32_t n = (w >> 16) & 15, d = (w >> 12) & 15;
    const std::uint32_t base = c.r[n];
    const std::uint32_t indexed = U ? base + offset : base - offset;
    // The test uses the address that will be accessed, which for a post-indexed form is the
    // unmodified base.
    if (RamOnly && ArmCore::in_register_window(P ? indexed : base)) return false;
    if constexpr (!L) {
        auto store = [&](std::uint32_t address) {
            if (B) c.write8(address, c.r[d] & 0xFF);
            else c.write32(address, c.r[d]);
        };
        if (!P) {
            // The store precedes the write-back so that STR r1,[r1],#4 with r1 = 0x100 stores
            // 0x100, not 0x104.
            store(base);
            c.r[n] = indexed;
        } else if (!W) {
            store(indexed);
        } else {
            // Here the write-back comes first, so when Rd is also Rn the updated base is what gets
            // stored.
            c.r[n] = indexed;
            store(indexed);
        }
        c.cycle_balance += 3;
    } else {
        const std::uint32_t address = P ? indexed : base;
        const std::uint32_t value = B ? (c.read8(address) & 0xFF) : c.read32(address);
        c.r[d] = value;
        // When Rn and Rd are the same register the loaded value stays and the write-back is
        // dropped.
        if ((!P || W) && n != d) c.r[n] = indexed;
        c.cycle_balance += 4;
        if (!B && !NoBranch && d == 15) {
            c.cycle_balance += 2;
            branch_to(c, value & ~3u);
        }
    }
    return true;
}

template <bool P, bool U, bool B, bool W, bool L, int O, bool NoBranch>
void op_transfer(ArmCore& c, std::uint32_t w) {
    transfer<P, U, B, W, L, O, NoBranch, false>(c, w);
}

template <bool P, bool U, bool B, bool W, bool L, int O, bool NoBranch>
bool op_transfer_ram(ArmCore& c, std::uint32_t w) {
    return transfer<P, U, B, W, L, O, NoBranch, true>(c, w);
}

// Both forms of a transfer, for the decode table.
template <bool P, bool U, bool B, bool W, bool L, int O, bool NoBranch>
constexpr HandlerPair transfer_pair() {
    return {&op_transfer<P, U, B, W, L, O, NoBranch>,
            &ArmCore::chained_ram<&op_transfer_ram<P, U, B, W, L, O, NoBranch>, &op_transfer<P, U, B, W, L, O, NoBranch>>};
}

constexpr const char* name_of(bool p, bool b, bool w, bool l) {
    const bool t = !p && w;
    if (l) return b ? (t ? "ldrbt" : "ldrb") : (t ? "ldrt" : "ldr");
    return b ? (t ? "strbt" : "strb") : (t ? "strt" : "str");
}

template <bool P, bool U, bool B, bool W, bool L>
void install_row(ArmDecodeTable& t) {
    // Post-indexed T forms share their plain form's handler, except LDRT with
    // an immediate offset.
    constexpr bool Wh = P && W;
    constexpr bool LdrtImm = !P && W && !B && L;
    // The row is instruction bits 27-20. P, U and L set with B and W clear give 0x59, so the
    // immediate form fills 0x590 to 0x59F: there bits 7-4 belong to the offset and cannot select a
    // handler.
    const std::uint32_t row = (1u << 6) | (P << 4) | (U << 3) | (B << 2) | (W << 1) | L;
    const char* name = name_of(P, B, W, L);
    for (std::uint32_t col = 0; col < 16; ++col)
        set(t, row << 4 | col, transfer_pair<P, U, B, Wh, L, kImm12, LdrtImm>(), name);
    const std::uint32_t reg_row = row | 0x20;
    const HandlerPair by_shift[4] = {
        transfer_pair<P, U, B, Wh, L, kLsl, false>(), transfer_pair<P, U, B, Wh, L, kLsr, false>(),
        transfer_pair<P, U, B, Wh, L, kAsr, false>(), transfer_pair<P, U, B, Wh, L, kRor, false>()};
    // Column bit 0 is instruction bit 4, which must be clear for a shifted register, so odd
    // columns keep their earlier entry. Column bits 1-2 are the shift type: column 0xA gives (0xA
    // >> 1) & 3 = 1, LSR. Bit 3 is the low bit of the amount.
    for (std::uint32_t col = 0; col < 16; col += 2) set(t, reg_row << 4 | col, by_shift[(col >> 1) & 3], name);
}

template <int Bits>
void install_rows(ArmDecodeTable& t) {
    // The recursion ends at 32, after each combination of the five bits has been installed once.
    if constexpr (Bits < 32) {
        install_row<bool(Bits & 16), bool(Bits & 8), bool(Bits & 4), bool(Bits & 2), bool(Bits & 1)>(t);
        install_rows<Bits + 1>(t);
    }
}

}  // namespace

void install_single_transfer(ArmDecodeTable& t) { install_rows<0>(t); }

}  // namespace kavri::aica::detail
