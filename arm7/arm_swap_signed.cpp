// SWP and SWPB, and the signed loads LDRSB and LDRSH in all addressing forms.
// The rest of this corner of the table (LDRH, STRH, signed encodings with
// L = 0, the other swap encodings) stays undefined.

#include "arm7/arm_handlers.h"

namespace kavri::aica::detail {

namespace {

template <bool Byte>
void op_swap(ArmCore& c, std::uint32_t w) {
    const std::uint32_t address = c.r[(w >> 16) & 15];
    if constexpr (Byte) {
        const std::uint32_t old = c.read8(address) & 0xFF;
        c.write8(address, c.r[w & 15]);
        c.r[(w >> 12) & 15] = old;
    } else {
        const std::uint32_t old = c.read32(address);
        c.write32(address, c.r[w & 15]);
        c.r[(w >> 12) & 15] = old;
    }
}

template <bool P, bool U, bool I, bool W, bool Half>
void op_signed_load(ArmCore& c, std::uint32_t w) {
    const std::uint32_t n = (w >> 16) & 15, d = (w >> 12) & 15;
    const std::uint32_t base = c.r[n];
    const std::uint32_t offset = I ? (((w >> 4) & 0xF0) | (w & 0xF)) : c.r[w & 15];
    const std::uint32_t indexed = U ? base + offset : base - offset;
    const std::uint32_t address = P ? indexed : base;
    c.cycle_balance += 4;
    const std::uint32_t value = Half ? std::uint32_t(std::int32_t(std::int16_t(c.read16(address) & 0xFFFF)))
                                     : std::uint32_t(std::int32_t(std::int8_t(c.read8(address) & 0xFF)));
    c.r[d] = value;
    if (n != d && (!P || W)) c.r[n] = indexed;
}

template <bool P, bool U, bool I, bool W>
void install_signed_row(ArmDecodeTable& t) {
    // Post-indexed rows always write back: W = 1 shares the W = 0 handler.
    constexpr bool Wh = P && W;
    const std::uint32_t row = (P << 4) | (U << 3) | (I << 2) | (W << 1) | 1;
    set(t, row << 4 | 0xD, pair_of<op_signed_load<P, U, I, Wh, false>>(), "ldrsb");
    set(t, row << 4 | 0xF, pair_of<op_signed_load<P, U, I, Wh, true>>(), "ldrsh");
}

template <int Bits>
void install_signed_rows(ArmDecodeTable& t) {
    if constexpr (Bits < 16) {
        install_signed_row<bool(Bits & 8), bool(Bits & 4), bool(Bits & 2), bool(Bits & 1)>(t);
        install_signed_rows<Bits + 1>(t);
    }
}

}  // namespace

void install_swap_signed(ArmDecodeTable& t) {
    set(t, 0x109, pair_of<op_swap<false>>(), "swp");
    set(t, 0x149, pair_of<op_swap<true>>(), "swpb");
    install_signed_rows<0>(t);
}

}  // namespace kavri::aica::detail
