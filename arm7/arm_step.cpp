// The instruction step: fetch, base cost, condition test and dispatch through
// the decode table; B, BL, SWI and the undefined-instruction handler.

#include "arm7/arm_handlers.h"

#include <array>
#include <utility>
#include <vector>

namespace kavri::aica {

namespace {

using detail::branch_to;

template <bool Link>
void op_branch(ArmCore& c, std::uint32_t w) {
    c.cycle_balance += 3;
    // The left shift drops the condition and opcode, and the arithmetic right shift extends the
    // sign of the 24-bit field. For 0xEAFFFFFE the field is -2 and the offset -8.
    const std::uint32_t offset = std::uint32_t(std::int32_t(w << 8) >> 8) << 2;
    // The return address is taken from r15 before the branch replaces it.
    if (Link) c.r[14] = c.r[15] - 4;
    branch_to(c, c.r[15] + offset);
}

void op_swi(ArmCore& c, std::uint32_t) {
    c.cycle_balance += 3;
    c.software_interrupt();
}

void op_undefined(ArmCore& c, std::uint32_t) { c.undefined_instruction(); }

ArmDecodeTable build_table() {
    ArmDecodeTable t;
    // The fill must come first: the installers overwrite the encodings they handle, and whatever
    // they leave alone still reaches op_undefined.
    for (std::uint32_t i = 0; i < 4096; ++i) detail::set(t, i, detail::pair_of<op_undefined>(), "undefined");
    detail::install_data_processing(t);
    detail::install_status_transfer(t);
    detail::install_multiply(t);
    detail::install_swap_signed(t);
    detail::install_single_transfer(t);
    detail::install_block_transfer(t);
    for (std::uint32_t i = 0xA00; i < 0xB00; ++i) detail::set(t, i, detail::pair_of<op_branch<false>>(), "b");
    for (std::uint32_t i = 0xB00; i < 0xC00; ++i) detail::set(t, i, detail::pair_of<op_branch<true>>(), "bl");
    for (std::uint32_t i = 0xF00; i < 0x1000; ++i) detail::set(t, i, detail::pair_of<op_swi>(), "swi");
    return t;
}

}  // namespace

const ArmDecodeTable& arm_decode_table() {
    // Built on the first call and kept for the rest of the run, so references and pointers into it
    // stay valid.
    static const ArmDecodeTable table = build_table();
    return table;
}

namespace {

// Covers conditions 0 to 13, those that need a test at run time.
template <std::uint32_t... Cond>
constexpr std::array<ArmCore::Handler, 14> conditional_entries(std::integer_sequence<std::uint32_t, Cond...>) {
    return {&ArmCore::chained_if<Cond>...};
}

std::vector<ArmCore::Handler> build_chain_table() {
    const ArmDecodeTable& decode = arm_decode_table();
    constexpr auto conditional = conditional_entries(std::make_integer_sequence<std::uint32_t, 14>());
    std::vector<ArmCore::Handler> t(65536);
    for (std::uint32_t i = 0; i < 65536; ++i) {
        const std::uint32_t cond = i >> 12;
        // The index is the condition in the top four bits above the 12-bit decode index. 0xE009
        // takes the decode entry for 0x009 directly; 0x0009 goes to the handler that tests
        // condition 0 first.
        t[i] = cond == 0xE ? decode.chained[i & 0xFFF]
               : cond == 0xF ? &ArmCore::chained<detail::op_skipped>
                             : conditional[cond];
    }
    return t;
}

}  // namespace

const ArmCore::Handler* arm_chain_table() {
    static const std::vector<ArmCore::Handler> table = build_chain_table();
    // The vector is never resized after it is built, so this pointer remains good.
    return table.data();
}

void ArmCore::step() { detail::execute(*this, ram_, arm_decode_table().handler.data()); }

}  // namespace kavri::aica
