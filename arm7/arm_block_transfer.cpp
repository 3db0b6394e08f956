// Block data transfer: LDM and STM in the four addressing forms, with
// write-back, user-bank transfers and the LDM exception return.

#include "arm7/arm_handlers.h"

namespace kavri::aica::detail {

namespace {

// Bits set in each byte value, so the 16-bit register list is counted as the sum of its two
// halves.
constexpr std::array<std::uint8_t, 256> kBitCount = [] {
    std::array<std::uint8_t, 256> a{};
    for (int i = 0; i < 256; ++i) a[i] = std::uint8_t(std::popcount(unsigned(i)));
    return a;
}();

// The user-mode register k as an S-bit transfer sees it from the current mode.
std::uint32_t& user_register(ArmCore& c, std::uint32_t k) {
    // The exchange in switch_mode leaves the user r8-r12 in fiq_bank[0..4] while FIQ mode is
    // current, so r10 is found at fiq_bank[2].
    if (k >= 8 && k <= 12 && c.mode == 0x11) return c.fiq_bank[k - 8];
    if ((k == 13 || k == 14) && c.mode != 0x10 && c.mode != 0x1F) return c.user_bank[k - 13];
    return c.r[k];
}

template <bool P, bool U, bool S, bool W, bool L>
void op_block(ArmCore& c, std::uint32_t w) {
    const std::uint32_t rn = (w >> 16) & 15;
    const std::uint32_t list = w & 0xFFFF;
    const std::uint32_t base = c.r[rn];
    const std::uint32_t n = kBitCount[list & 0xFF] + kBitCount[list >> 8];
    std::uint32_t address, written_back;
    // Transfers run upwards in memory in all four forms, so the decrementing ones start at the low
    // end. With base 0x1000 and three registers, decrement-before starts at 0xFF4 and
    // decrement-after at 0xFF8, and both write back 0xFF4. Only the transfer address is aligned;
    // the written-back base keeps its low two bits.
    if (!U) {
        address = (P ? base - 4 * n : base - 4 * n + 4) & ~3u;
        written_back = base - 4 * n;
    } else {
        address = (P ? base + 4 : base) & ~3u;
        written_back = base + 4 * n;
    }
    c.cycle_balance += 2;

    if constexpr (!L) {
        bool first = true;
        for (std::uint32_t k = 0; k < 16; ++k) {
            if (!(list & (1u << k))) continue;
            std::uint32_t value = S ? user_register(c, k) : c.r[k];
            if (k == 15) value = c.r[15] + 4;
            c.write32(address, value);
            // Write-back follows the first store, so a base register that is lowest in the list is
            // stored with its old value, and one further up is read from r with the new value.
            if (W && first) c.r[rn] = written_back;
            first = false;
            c.cycle_balance += 2;
            address += 4;
        }
    } else {
        const bool with_pc = list & 0x8000;
        const bool user_bank = S && !with_pc;
        for (std::uint32_t k = 0; k < 15; ++k) {
            if (!(list & (1u << k))) continue;
            const std::uint32_t value = c.read32(address);
            if (user_bank) user_register(c, k) = value;
            else c.r[k] = value;
            c.cycle_balance += 2;
            address += 4;
        }
        if (with_pc) {
            const std::uint32_t word = c.read32(address);
            c.r[15] = word;
            c.cycle_balance += 3;
            if (!S) branch_to(c, word & ~3u);
        }
        // A loaded base wins over write-back. This must come before switch_mode, which banks the
        // registers of the mode being left; afterwards rn could name another mode's register.
        if (W && !(list & (1u << rn))) c.r[rn] = written_back;
        if (S && with_pc) {  // exception return
            c.switch_mode(c.spsr & 0x1F, false);
            branch_to(c, c.r[15] & ~3u);
        }
    }
}

// Walks all 32 combinations of instruction bits 24-20 at compile time. Bits = 0x12 gives P and W,
// hence row 0x92, a decrement-before store with write-back. All sixteen columns share one handler
// because bits 7-4 belong to the register list.
template <int Bits>
void install_rows(ArmDecodeTable& t) {
    if constexpr (Bits < 32) {
        constexpr bool P = Bits & 16, U = Bits & 8, S = Bits & 4, W = Bits & 2, L = Bits & 1;
        const std::uint32_t row = 0x80 | Bits;
        for (std::uint32_t col = 0; col < 16; ++col) set(t, row << 4 | col, pair_of<op_block<P, U, S, W, L>>(), L ? "ldm" : "stm");
        install_rows<Bits + 1>(t);
    }
}

}  // namespace

void install_block_transfer(ArmDecodeTable& t) { install_rows<0>(t); }

}  // namespace kavri::aica::detail
