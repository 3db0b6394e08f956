// Data processing: the sixteen operations, with and without S, in the nine
// operand forms (rotated immediate, four shifts by an immediate amount, four
// shifts by a register). One handler per operation, S and operand form.

#include "arm7/arm_handlers.h"

namespace kavri::aica::detail {

namespace {

// operand2 tells immediate shifts from register shifts by F <= kRorImm, so the four immediate
// forms must stay ahead of the register ones.
enum Form { kImm, kLslImm, kLsrImm, kAsrImm, kRorImm, kLslReg, kLsrReg, kAsrReg, kRorReg };

// In the order of the instruction's opcode field: install_op derives the decode row from the
// value, and is_test relies on TST to CMN being adjacent.
enum Op { AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };

constexpr bool is_test(int op) { return op >= TST && op <= CMN; }
constexpr bool is_logical(int op) {
    return op == AND || op == EOR || op == TST || op == TEQ || op == ORR || op == MOV || op == BIC || op == MVN;
}

// The shifted operand and the shifter's carry out. Only logical operations put the carry into C;
// arithmetic ones compute their own.
struct Operand {
    std::uint32_t value;
    std::uint32_t carry;
};

template <int F>
Operand operand2(ArmCore& c, std::uint32_t w) {
    std::uint32_t carry = c.flag_c;
    if constexpr (F == kImm) {
        // The rotation is twice the 4-bit field: field 4 with 0xFF rotates by 8, giving 0xFF000000
        // and carry 1. A zero field leaves C as it was.
        const std::uint32_t v = w & 0xFF, rot = ((w >> 8) & 0xF) * 2;
        if (rot == 0) return {v, carry};
        const std::uint32_t op2 = ror32(v, rot);
        return {op2, op2 >> 31};
    } else if constexpr (F <= kRorImm) {
        const std::uint32_t x = c.r[w & 15], n = (w >> 7) & 31;
        if constexpr (F == kLslImm) {
            // Amount 0 is a plain register operand that keeps C. It also has to be split off
            // because the carry expression would shift by 32, which C++ leaves undefined.
            if (n == 0) return {x, carry};
            return {x << n, (x >> (32 - n)) & 1};
        } else if constexpr (F == kLsrImm) {
            // An immediate LSR or ASR amount of 0 encodes a shift by 32, so the last bit shifted
            // out is bit 31.
            if (n == 0) return {0, x >> 31};
            return {x >> n, (x >> (n - 1)) & 1};
        } else if constexpr (F == kAsrImm) {
            if (n == 0) return {(x >> 31) ? 0xFFFFFFFFu : 0u, x >> 31};
            return {std::uint32_t(std::int32_t(x) >> n), (x >> (n - 1)) & 1};
        } else {
            // An amount of 0 rotates right by one through C: x = 3 with C set gives 0x80000001 and
            // carry 1.
            if (n == 0) return {(carry << 31) | (x >> 1), x & 1};  // RRX
            return {ror32(x, n), (x >> (n - 1)) & 1};
        }
    } else {
        c.cycle_balance += 1;
        // Only the low byte of Rs counts, so 0x101 shifts by 1 and amounts up to 255 have to be
        // handled below.
        const std::uint32_t k = c.r[(w >> 8) & 15] & 0xFF;  // r15 as Rs: address + 8
        c.r[15] += 4;                                         // from here r15 reads address + 12
        const std::uint32_t x = c.r[w & 15];
        // Returning here also keeps the shifts by k - 1 and 32 - k below within range.
        if (k == 0) return {x, carry};
        if constexpr (F == kLslReg) {
            if (k < 32) return {x << k, (x >> (32 - k)) & 1};
            if (k == 32) return {0, x & 1};
            return {0, 0};
        } else if constexpr (F == kLsrReg) {
            if (k < 32) return {x >> k, (x >> (k - 1)) & 1};
            if (k == 32) return {0, x >> 31};
            return {0, 0};
        } else if constexpr (F == kAsrReg) {
            if (k < 32) return {std::uint32_t(std::int32_t(x) >> k), (x >> (k - 1)) & 1};
            return {(x >> 31) ? 0xFFFFFFFFu : 0u, x >> 31};
        } else {
            // Rotation repeats every 32, so 33 acts as 1. A nonzero multiple of 32 leaves the
            // value alone but still copies bit 31 into the carry.
            const std::uint32_t m = k & 31;
            if (m == 0) return {x, x >> 31};
            return {ror32(x, m), (x >> (m - 1)) & 1};
        }
    }
}

inline void set_nz(ArmCore& c, std::uint32_t res) {
    c.flag_n = res >> 31;
    c.flag_z = res == 0;
}

// x + y + cin with the flags of an addition.
inline std::uint32_t add_flags(ArmCore& c, std::uint32_t x, std::uint32_t y, std::uint32_t cin, bool s) {
    const std::uint64_t sum = std::uint64_t(x) + y + cin;
    const std::uint32_t res = std::uint32_t(sum);
    if (s) {
        set_nz(c, res);
        c.flag_c = std::uint8_t(sum >> 32);
        // Overflow means equal operand signs and a result of the other sign: 0x7FFFFFFF + 1 gives
        // 0x80000000 with V set and C clear.
        c.flag_v = ((~(x ^ y) & (x ^ res)) >> 31) & 1;
    }
    return res;
}

// x - y - borrow with the flags of a subtraction (C set when nothing borrows).
inline std::uint32_t sub_flags(ArmCore& c, std::uint32_t x, std::uint32_t y, std::uint32_t borrow, bool s) {
    const std::uint32_t res = x - y - borrow;
    if (s) {
        set_nz(c, res);
        // Widened because y + borrow can pass 32 bits: with x and y both 0xFFFFFFFF and a borrow
        // of 1, a 32-bit sum would wrap to 0 and wrongly set C.
        c.flag_c = std::uint64_t(x) >= std::uint64_t(y) + borrow;
        // Overflow needs operands of different sign and a result whose sign differs from x:
        // 0x80000000 - 1 gives 0x7FFFFFFF with V set.
        c.flag_v = (((x ^ y) & (x ^ res)) >> 31) & 1;
    }
    return res;
}

template <int Op, bool S, int F>
void op_data(ArmCore& c, std::uint32_t w) {
    // Must come before Rn is read: a register shift advances r15 by 4, so r15 as Rn then reads as
    // address + 12 too. The shifter's carry is only returned, so cin below is still the old C.
    const Operand o = operand2<F>(c, w);
    const std::uint32_t a = c.r[(w >> 16) & 15];
    const std::uint32_t b = o.value;
    const std::uint32_t cin = c.flag_c;
    const std::uint32_t rd = (w >> 12) & 15;
    // Flags are computed here only for Rd other than 15 (and for the tests);
    // the exception-return forms take theirs from the SPSR.
    const bool flags = S && (rd != 15 || is_test(Op));
    std::uint32_t res;
    switch (Op) {
    case AND: case TST: res = a & b; break;
    case EOR: case TEQ: res = a ^ b; break;
    case ORR: res = a | b; break;
    case MOV: res = b; break;
    case BIC: res = a & ~b; break;
    case MVN: res = ~b; break;
    case SUB: case CMP: res = sub_flags(c, a, b, 0, flags); break;
    case RSB: res = sub_flags(c, b, a, 0, flags); break;
    case ADD: case CMN: res = add_flags(c, a, b, 0, flags); break;
    case ADC: res = add_flags(c, a, b, cin, flags); break;
    case SBC: res = sub_flags(c, a, b, 1 - cin, flags); break;
    case RSC: res = sub_flags(c, b, a, 1 - cin, flags); break;
    }
    if constexpr (is_logical(Op)) {
        // V is left untouched by the logical operations.
        if (flags) {
            set_nz(c, res);
            c.flag_c = std::uint8_t(o.carry);
        }
    }
    if constexpr (is_test(Op)) {
        if (rd == 15) {  // the flags just set give way to the SPSR in a privileged mode
            c.cycle_balance += 1;
            c.switch_mode(c.spsr & 0x1F, false);
        }
        return;
    } else {
        if (rd != 15) {
            c.r[rd] = res;
            return;
        }
        c.r[15] = res;
        if constexpr (S) {  // exception return
            c.cycle_balance += 1;
            // r15 is not banked, so the result survives the mode switch and is branched to below
            // with its low two bits cleared.
            c.switch_mode(c.spsr & 0x1F, false);
        }
        branch_to(c, c.r[15] & ~3u);
    }
}

constexpr const char* kNames[16][2] = {
    {"and", "ands"}, {"eor", "eors"}, {"sub", "subs"}, {"rsb", "rsbs"}, {"add", "adds"}, {"adc", "adcs"},
    {"sbc", "sbcs"}, {"rsc", "rscs"}, {"tst", "tst"},   {"teq", "teq"},   {"cmp", "cmp"},   {"cmn", "cmn"},
    {"orr", "orrs"}, {"mov", "movs"}, {"bic", "bics"}, {"mvn", "mvns"},
};

template <int Op, bool S>
void install_op(ArmDecodeTable& t) {
    const char* name = kNames[Op][S];
    const std::uint32_t row = Op * 2 + S;
    // Register rows: columns 0-7 and the even columns 8-E.
    const HandlerPair by_column[8] = {
        pair_of<op_data<Op, S, kLslImm>>(), pair_of<op_data<Op, S, kLslReg>>(),
        pair_of<op_data<Op, S, kLsrImm>>(), pair_of<op_data<Op, S, kLsrReg>>(),
        pair_of<op_data<Op, S, kAsrImm>>(), pair_of<op_data<Op, S, kAsrReg>>(),
        pair_of<op_data<Op, S, kRorImm>>(), pair_of<op_data<Op, S, kRorReg>>(),
    };
    // Bits 6-5 of the instruction pick the shift and bit 4 an amount from a register, which gives
    // the order of by_column: column 3 is LSR by register.
    for (std::uint32_t col = 0; col < 8; ++col) set(t, row << 4 | col, by_column[col], name);
    // In the immediate shifts bit 7 is the lowest bit of the amount, so column 8 repeats column 0.
    // The odd columns 9 to F do not encode a register shift and are not written here.
    for (std::uint32_t col = 8; col < 16; col += 2) set(t, row << 4 | col, by_column[col - 8], name);
    // Immediate row: all sixteen columns.
    for (std::uint32_t col = 0; col < 16; ++col) set(t, (0x20 + row) << 4 | col, pair_of<op_data<Op, S, kImm>>(), name);
}

template <int Op>
void install_both(ArmDecodeTable& t) {
    // A test without S is not a data-processing instruction, so rows 0x10, 0x12, 0x14 and 0x16 and
    // their immediate counterparts 0x20 higher are not written here.
    if constexpr (!is_test(Op)) install_op<Op, false>(t);
    install_op<Op, true>(t);
}

}  // namespace

void install_data_processing(ArmDecodeTable& t) {
    install_both<AND>(t); install_both<EOR>(t); install_both<SUB>(t); install_both<RSB>(t);
    install_both<ADD>(t); install_both<ADC>(t); install_both<SBC>(t); install_both<RSC>(t);
    install_both<TST>(t); install_both<TEQ>(t); install_both<CMP>(t); install_both<CMN>(t);
    install_both<ORR>(t); install_both<MOV>(t); install_both<BIC>(t); install_both<MVN>(t);
}

}  // namespace kavri::aica::detail
