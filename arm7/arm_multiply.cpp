// Multiply and multiply-long: MUL, MLA, UMULL, UMLAL, SMULL, SMLAL, each with
// and without S, with cycles that follow the magnitude of the multiplier.

#include "arm7/arm_handlers.h"

namespace kavri::aica::detail {

namespace {

// Extra cycles: 1-4 by the significant bytes of the multiplier (complemented
// first when the test is signed and it is negative), +1, +1 more to accumulate.
template <bool SignedTest, bool Accumulate>
void charge(ArmCore& c, std::uint32_t v) {
    if (SignedTest && (v >> 31)) v = ~v;
    const std::int32_t k = v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFF ? 3 : 4;
    c.cycle_balance += k + (Accumulate ? 2 : 1);
}

template <bool Accumulate, bool S>
void op_mul(ArmCore& c, std::uint32_t w) {
    const std::uint32_t m = c.r[w & 15], s = c.r[(w >> 8) & 15];
    std::uint32_t res = m * s;
    if (Accumulate) res += c.r[(w >> 12) & 15];
    c.r[(w >> 16) & 15] = res;
    if (S) {
        c.flag_n = res >> 31;
        c.flag_z = res == 0;
    }
    charge<true, Accumulate>(c, s);
}

template <bool Signed, bool Accumulate, bool S>
void op_mull(ArmCore& c, std::uint32_t w) {
    const std::uint32_t m = c.r[w & 15], s = c.r[(w >> 8) & 15];
    const std::uint32_t lo = (w >> 12) & 15, hi = (w >> 16) & 15;
    std::uint64_t res = Signed ? std::uint64_t(std::int64_t(std::int32_t(m)) * std::int64_t(std::int32_t(s)))
                               : std::uint64_t(m) * s;
    if (Accumulate) res += std::uint64_t(c.r[hi]) << 32 | c.r[lo];
    c.r[lo] = std::uint32_t(res);
    c.r[hi] = std::uint32_t(res >> 32);  // written last: RdHi wins when both name one register
    if (S) {
        c.flag_n = std::uint8_t(res >> 63);
        c.flag_z = res == 0;
    }
    charge<Signed, Accumulate>(c, s);
}

}  // namespace

void install_multiply(ArmDecodeTable& t) {
    set(t, 0x009, pair_of<op_mul<false, false>>(), "mul");
    set(t, 0x019, pair_of<op_mul<false, true>>(), "muls");
    set(t, 0x029, pair_of<op_mul<true, false>>(), "mla");
    set(t, 0x039, pair_of<op_mul<true, true>>(), "mlas");
    set(t, 0x089, pair_of<op_mull<false, false, false>>(), "umull");
    set(t, 0x099, pair_of<op_mull<false, false, true>>(), "umulls");
    set(t, 0x0A9, pair_of<op_mull<false, true, false>>(), "umlal");
    set(t, 0x0B9, pair_of<op_mull<false, true, true>>(), "umlals");
    set(t, 0x0C9, pair_of<op_mull<true, false, false>>(), "smull");
    set(t, 0x0D9, pair_of<op_mull<true, false, true>>(), "smulls");
    set(t, 0x0E9, pair_of<op_mull<true, true, false>>(), "smlal");
    set(t, 0x0F9, pair_of<op_mull<true, true, true>>(), "smlals");
}

}  // namespace kavri::aica::detail
