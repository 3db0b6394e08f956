#pragma once
// Internal to the sound CPU: what the instruction-class units share, and the
// functions through which each unit enters its handlers into the decode table.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// For each condition (bits 31-28), bit NZCV (N the high bit of the 4-bit
// number) is set when the condition holds for those flags.
inline constexpr std::array<std::uint16_t, 16> kConditionPasses = [] {
    std::array<std::uint16_t, 16> t{};
    for (std::uint32_t cond = 0; cond < 16; ++cond) {
        for (std::uint32_t f = 0; f < 16; ++f) {
            const bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
            bool pass = false;
            switch (cond) {
            case 0x0: pass = z; break;
            case 0x1: pass = !z; break;
            case 0x2: pass = c; break;
            case 0x3: pass = !c; break;
            case 0x4: pass = n; break;
            case 0x5: pass = !n; break;
            case 0x6: pass = v; break;
            case 0x7: pass = !v; break;
            case 0x8: pass = c && !z; break;
            case 0x9: pass = !c || z; break;
            case 0xA: pass = n == v; break;
            case 0xB: pass = n != v; break;
            case 0xC: pass = !z && n == v; break;
            case 0xD: pass = z || n != v; break;
            case 0xE: pass = true; break;
            default: pass = false; break;  // NV never executes
            }
            if (pass) t[cond] |= std::uint16_t(1u << f);
        }
    }
    return t;
}();

// Condition field (bits 31-28) against the flag bytes.
inline bool condition_passes(const ArmCore& c, std::uint32_t cond) {
    const std::uint32_t nzcv = std::uint32_t(c.flag_n) << 3 | std::uint32_t(c.flag_z) << 2 |
                               std::uint32_t(c.flag_c) << 1 | std::uint32_t(c.flag_v);
    return (kConditionPasses[cond] >> nzcv) & 1;
}

// One instruction step (fetch_pc is its address, r15 its address + 8): the
// fetch from sound RAM (code), the base cost, the condition test and the
// handler of its decode index. Shared by ArmCore::step and the run loop,
// which has it inline; AL, which most words of compiled code carry, is
// tested first.
[[gnu::always_inline]] inline void execute(ArmCore& c, const std::uint8_t* code, const ArmCore::Handler* table) {
    const std::uint32_t pc = c.fetch_pc;
    std::uint32_t word;
    std::memcpy(&word, code + (pc & 0x1FFFFC), 4);
    c.fetch_pc = pc + 4;
    c.cycle_balance += 6;
    const std::uint32_t cond = word >> 28;
    if (cond != 0xE && !condition_passes(c, cond)) return;
    table[arm_decode_index(word)](c, word);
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
