// The instruction step: fetch, base cost, condition test and dispatch through
// the decode table; B, BL, SWI and the undefined-instruction handler.

#include "arm7/arm_handlers.h"

namespace kavri::aica {

namespace {

using detail::branch_to;

bool condition_passes(const ArmCore& c, std::uint32_t cond) {
    switch (cond) {
    case 0x0: return c.flag_z;
    case 0x1: return !c.flag_z;
    case 0x2: return c.flag_c;
    case 0x3: return !c.flag_c;
    case 0x4: return c.flag_n;
    case 0x5: return !c.flag_n;
    case 0x6: return c.flag_v;
    case 0x7: return !c.flag_v;
    case 0x8: return c.flag_c && !c.flag_z;
    case 0x9: return !c.flag_c || c.flag_z;
    case 0xA: return c.flag_n == c.flag_v;
    case 0xB: return c.flag_n != c.flag_v;
    case 0xC: return !c.flag_z && c.flag_n == c.flag_v;
    case 0xD: return c.flag_z || c.flag_n != c.flag_v;
    case 0xE: return true;
    default: return false;  // NV never executes
    }
}

template <bool Link>
void op_branch(ArmCore& c, std::uint32_t w) {
    c.cycle_balance += 3;
    const std::uint32_t offset = std::uint32_t(std::int32_t(w << 8) >> 8) << 2;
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
    for (std::uint32_t i = 0; i < 4096; ++i) detail::set(t, i, op_undefined, "undefined");
    detail::install_data_processing(t);
    detail::install_status_transfer(t);
    detail::install_multiply(t);
    detail::install_swap_signed(t);
    detail::install_single_transfer(t);
    detail::install_block_transfer(t);
    for (std::uint32_t i = 0xA00; i < 0xB00; ++i) detail::set(t, i, op_branch<false>, "b");
    for (std::uint32_t i = 0xB00; i < 0xC00; ++i) detail::set(t, i, op_branch<true>, "bl");
    for (std::uint32_t i = 0xF00; i < 0x1000; ++i) detail::set(t, i, op_swi, "swi");
    return t;
}

}  // namespace

const ArmDecodeTable& arm_decode_table() {
    static const ArmDecodeTable table = build_table();
    return table;
}

void ArmCore::step() {
    static const ArmDecodeTable& table = arm_decode_table();
    const std::uint32_t word = fetch(fetch_pc);
    fetch_pc += 4;
    cycle_balance += 6;
    if (!condition_passes(*this, word >> 28)) return;
    table.handler[arm_decode_index(word)](*this, word);
}

}  // namespace kavri::aica
