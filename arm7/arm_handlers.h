#pragma once
// Internal to the sound CPU: what the instruction-class units share, and the
// functions through which each unit enters its handlers into the decode table.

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

// Condition field (bits 31-28) other than AL against the flag bytes, each
// read on its own: the handlers store them as single bytes, and one wider load
// of all four would wait for those stores to retire instead of taking their
// values from the store buffer.
[[gnu::always_inline]] inline bool condition_passes(const ArmCore& c, std::uint32_t cond) {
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
    default: return false;  // NV never executes (AL is tested before)
    }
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
    if (__builtin_expect(cond != 0xE, 0) && !condition_passes(c, cond)) return;
    table[arm_decode_index(word)](c, word);
}

// What a failed condition runs: nothing, then the chain goes on.
inline void op_skipped(ArmCore&, std::uint32_t) {}

// The step of execute with the chain table (the unwatched run loop): the
// same fetch; the base cost and the condition test are the chained
// handler's (ArmCore::chained, ArmCore::chained_if).
[[gnu::always_inline]] inline void execute_chained(ArmCore& c, const std::uint8_t* code,
                                                   const ArmCore::Handler* chain) {
    const std::uint32_t pc = c.fetch_pc;
    std::uint32_t word;
    std::memcpy(&word, code + (pc & 0x1FFFFC), 4);
    c.fetch_pc = pc + 4;
    chain[arm_chain_index(word)](c, word);
}

// A handler as the decode table holds it: alone (ArmCore::step, the watched
// run loop) and chained.
struct HandlerPair {
    ArmCore::Handler alone;
    ArmCore::Handler chained;
};

template <ArmCore::Handler H>
constexpr HandlerPair pair_of() {
    return {H, &ArmCore::chained<H>};
}

inline void set(ArmDecodeTable& t, std::uint32_t index, HandlerPair h, const char* name) {
    t.handler[index] = h.alone;
    t.chained[index] = h.chained;
    t.name[index] = name;
}

void install_data_processing(ArmDecodeTable& t);
void install_status_transfer(ArmDecodeTable& t);
void install_multiply(ArmDecodeTable& t);
void install_swap_signed(ArmDecodeTable& t);
void install_single_transfer(ArmDecodeTable& t);
void install_block_transfer(ArmDecodeTable& t);

}  // namespace kavri::aica::detail

namespace kavri::aica {

inline bool ArmCore::next_in_chain(ArmCore& c, Handler& handler, std::uint32_t& word) {
    // The core runs and no fast interrupt waits, written as one test of the
    // two adjacent bytes, which clang makes a single 16-bit load.
    if (c.cycle_balance >= 0 || (std::uint32_t(c.fiq_line) | std::uint32_t(c.running) << 8) != 0x100) return false;
    ++c.instruction_count;
    const std::uint32_t pc = c.fetch_pc;
    c.r[15] = pc + 8;
    word = c.fetch(pc);
    c.fetch_pc = pc + 4;
    handler = c.chain_[arm_chain_index(word)];
    return true;
}

// The instruction's base cost, added here rather than by the step that
// reached the handler so that it joins the handler's own cost in one update;
// then the run loop's checks between two instructions, in its order (the
// grant first, then the running core and the fast interrupt, which the loop
// itself handles), then the next instruction's step with its handler reached
// by a tail call, so that a grant's instructions run without returning
// between them. Every count, fetch, cycle and condition is as in the run loop.
template <ArmCore::Handler H>
void ArmCore::chained(ArmCore& c, std::uint32_t word) {
    c.cycle_balance += 6;
    H(c, word);
    Handler h;
    std::uint32_t next;
    if (!next_in_chain(c, h, next)) return;
    [[clang::musttail]] return h(c, next);
}

template <ArmCore::RamHandler R, ArmCore::Handler H>
void ArmCore::chained_ram(ArmCore& c, std::uint32_t word) {
    if (!R(c, word)) [[unlikely]] {
        [[clang::musttail]] return chained<H>(c, word);
    }
    c.cycle_balance += 6;
    Handler h;
    std::uint32_t next;
    if (!next_in_chain(c, h, next)) return;
    [[clang::musttail]] return h(c, next);
}

template <std::uint32_t Cond>
void ArmCore::chained_if(ArmCore& c, std::uint32_t word) {
    const Handler h = detail::condition_passes(c, Cond) ? c.chain_[(arm_chain_index(word) & 0x0FFF) | 0xE000]
                                                        : &chained<detail::op_skipped>;
    [[clang::musttail]] return h(c, word);
}

}  // namespace kavri::aica
