#pragma once
// The ARM7 sound CPU: an interpreter of 32-bit ARM code (ARMv4, no Thumb, no
// coprocessor) running out of sound RAM. The sound chip owns one core, drives
// its reset line, grants it cycles once per output sample and raises its fast
// interrupt through a one-deep latch.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "arm7/arm_bus.h"

namespace kavri::aica {

class ArmCore {
public:
    explicit ArmCore(ArmBus& bus);

    // Counters over the whole run (reset does not clear them).
    std::uint64_t instruction_count = 0;  // instructions started, failed conditions included
    std::uint64_t fiq_count = 0;          // fast interrupts taken
    std::uint64_t swi_count = 0;          // SWI instructions executed
    std::uint64_t undefined_count = 0;    // undefined-instruction entries

    ArmBus* bus;  // not owned

    // r0-r15 of the current mode; while an instruction runs r15 = its address + 8.
    std::uint32_t r[16] = {};
    std::uint32_t cpsr = 0;  // exact only right after pack_cpsr
    std::uint32_t spsr = 0;  // saved status word of the current mode

    // Banked registers of the modes that are not current.
    std::uint32_t irq_bank[3] = {};        // r13, r14, SPSR of IRQ mode
    std::uint32_t user_bank[2] = {};       // r13, r14 of user and system mode
    std::uint32_t svc_bank[3] = {};        // r13, r14, SPSR of supervisor mode
    std::uint32_t abort_bank[3] = {};      // r13, r14, SPSR of abort mode
    std::uint32_t undefined_bank[3] = {};  // r13, r14, SPSR of undefined mode
    // r8-r12 (exchanged with r[8..12] on entering and leaving FIQ mode), then
    // r13, r14 and SPSR of FIQ mode.
    std::uint32_t fiq_bank[8] = {};

    std::uint32_t fetch_pc = 0;  // address of the next instruction
    // 1: take a fast interrupt before the next instruction. Next to running,
    // so that the chain's test of the two between instructions is one load.
    std::uint8_t fiq_line = 0;
    bool running = false;

    // Live status: condition flags and interrupt enables, each 0 or 1.
    std::uint8_t flag_n = 0, flag_z = 0, flag_c = 0, flag_v = 0;
    std::uint8_t irq_enabled = 1;  // I bit clear
    std::uint8_t fiq_enabled = 0;  // F bit clear

    std::uint32_t mode = 0x13;
    std::int32_t cycle_balance = 0;  // runs while negative; overshoot carries over

    // Interrupt latch between the sound chip and the ARM program.
    bool request_pending = false;
    bool latched = false;
    std::uint32_t request_level = 0;
    std::uint32_t latched_level = 0;

    // Bus routines. Bit 23 of the address selects the chip's register window
    // (offset & 0x7FFF); otherwise sound RAM, wrapped at 2 MB. The sound RAM
    // side is inline (the bus's RAM pointer is taken once, when the core is
    // built); the register side goes through the bus.
    std::uint32_t read8(std::uint32_t address) {
        if (address & kRegisterWindow) return read_register(address, 1);
        return ram_[address & 0x1FFFFF];
    }
    std::uint32_t read16(std::uint32_t address) {
        if (address & kRegisterWindow) return read_register(address, 2);
        const std::uint8_t* p = ram_ + (address & 0x1FFFFE);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
    }
    std::uint32_t read32(std::uint32_t address) {
        if (address & kRegisterWindow) return read_register(address, 4);
        const std::uint32_t v = load_word(address & 0x1FFFFC);
        return std::rotr(v, int(8 * (address & 3)));
    }
    void write8(std::uint32_t address, std::uint32_t value) {
        if (address & kRegisterWindow) {
            write_register(address, value & 0xFF, 1);
            return;
        }
        ram_[address & 0x1FFFFF] = std::uint8_t(value);
    }
    void write32(std::uint32_t address, std::uint32_t value) {
        if (address & kRegisterWindow) {
            write_register(address, value, 4);
            return;
        }
        std::memcpy(ram_ + (address & 0x1FFFFC), &value, 4);
    }
    std::uint32_t fetch(std::uint32_t address) { return load_word(address & 0x1FFFFC); }  // always sound RAM

    // Status word and modes.
    void pack_cpsr();
    void unpack_cpsr();
    void switch_mode(std::uint32_t new_mode, bool save);
    void software_interrupt();
    void undefined_instruction();

    // Reset line, grants and the interrupt latch.
    void reset();
    void set_running(bool run);
    void run(std::int32_t grant);
    void request_interrupt(std::uint32_t mask, std::uint32_t level);
    void acknowledge_interrupt();

    // Executes the instruction at fetch_pc (r15 must hold fetch_pc + 8).
    void step();

    using Handler = void (*)(ArmCore&, std::uint32_t);

    // A handler, then the run loop's tail for the next instruction: while the
    // grant lasts, the core runs and no fast interrupt waits, it counts,
    // fetches and tests that instruction as the run loop does and jumps
    // (a tail call) to its chained handler; otherwise it returns to the run
    // loop. Defined with the handlers (arm7/arm_handlers.h).
    template <Handler H>
    static void chained(ArmCore& c, std::uint32_t word);
    // The chain's entry for a condition other than AL: the condition is
    // tested on the flags as they stand, then the instruction's chained
    // handler runs, or for a failed condition nothing but its base cost.
    template <std::uint32_t Cond>
    static void chained_if(ArmCore& c, std::uint32_t word);

    // A handler's form for sound RAM only: it returns false, having changed
    // nothing, when its access would reach the register window.
    using RamHandler = bool (*)(ArmCore&, std::uint32_t);
    // The chained form of a handler with such a form: R runs first and the
    // chain goes on as after H; where R declines, H's chained form runs in
    // its place. R's path makes no call, so it saves no registers.
    template <RamHandler R, Handler H>
    static void chained_ram(ArmCore& c, std::uint32_t word);

    static bool in_register_window(std::uint32_t address) { return address & kRegisterWindow; }

private:
    static constexpr std::uint32_t kRegisterWindow = 0x00800000;

    std::uint32_t load_word(std::uint32_t offset) const {
        std::uint32_t v;
        std::memcpy(&v, ram_ + offset, 4);
        return v;
    }
    // The chain's checks between two instructions and the next one's fetch:
    // false to return to the run loop, else its word and chained handler.
    [[gnu::always_inline]] static bool next_in_chain(ArmCore& c, Handler& handler, std::uint32_t& word);
    // The run loop for a grant, with or without the watch's trace.
    template <bool Watching>
    void run_loop();
    // Entry of the fast interrupt, between instructions (the latch stays).
    void take_fiq();
    // The register window through the bus, out of line.
    std::uint32_t read_register(std::uint32_t address, std::uint32_t size);
    void write_register(std::uint32_t address, std::uint32_t value, std::uint32_t size);

    std::uint8_t* ram_;            // the bus's sound RAM
    const Handler* chain_;         // arm_chain_table()
};

// The 4096-entry decode table, indexed by instruction bits 27-20 above bits 7-4.
// Each entry names its handler, the same handler chained to the next
// instruction (ArmCore::chained), and the instruction class it implements (the
// class names are assembler mnemonics, "undefined" for indices without one).
struct ArmDecodeTable {
    std::array<ArmCore::Handler, 4096> handler;
    std::array<ArmCore::Handler, 4096> chained;
    std::array<const char*, 4096> name;
};
const ArmDecodeTable& arm_decode_table();

inline constexpr std::uint32_t arm_decode_index(std::uint32_t word) {
    return ((word >> 16) & 0xFF0) | ((word >> 4) & 0xF);
}

// The run loop's dispatch with the condition field taken into the index
// (bits 31-20 above bits 7-4, 65536 entries): for AL the decode table's
// chained handler, for the other conditions ArmCore::chained_if, for NV the
// chained handler of an instruction that does nothing. So an instruction of
// the common AL kind reaches its handler with no condition test at all.
const ArmCore::Handler* arm_chain_table();

inline constexpr std::uint32_t arm_chain_index(std::uint32_t word) {
    return ((word >> 16) & 0xFFF0) | ((word >> 4) & 0xF);
}

}  // namespace kavri::aica
