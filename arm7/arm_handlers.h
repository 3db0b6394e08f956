#pragma once
// Internal to the sound CPU: what the instruction-class units share, and the
// functions through which each unit enters its handlers into the decode table.

#include <bit>
#include <cstdint>

#include "arm7/arm_core.h"

namespace kavri::aica::detail {

inline std::uint32_t ror32(std::uint32_t v, std::uint32_t n) { return std::rotr(v, int(n & 31)); }

// Transfers control: r15 = target, the fetch pc follows, r15 reads target + 4
// until the run loop sets it for the next instruction.
inline void branch_to(ArmCore& c, std::uint32_t target) {
    c.r[15] = target;
    c.fetch_pc = target;
    c.r[15] = target + 4;
}

inline void set(ArmDecodeTable& t, std::uint32_t index, ArmCore::Handler h, const char* name) {
    t.handler[index] = h;
    t.name[index] = name;
}

void install_data_processing(ArmDecodeTable& t);
void install_status_transfer(ArmDecodeTable& t);
void install_multiply(ArmDecodeTable& t);
void install_swap_signed(ArmDecodeTable& t);
void install_single_transfer(ArmDecodeTable& t);
void install_block_transfer(ArmDecodeTable& t);

}  // namespace kavri::aica::detail
