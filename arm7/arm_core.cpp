// Core state, bus routines, processor modes, exception entries, the run loop,
// the reset line and the fast-interrupt latch.

#include "arm7/arm_core.h"
#include "arm7/arm_handlers.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kavri::aica {

static_assert(std::endian::native == std::endian::little, "sound RAM is accessed as little-endian host words");

namespace {

// KAVRI_ARM7_WATCH: "ADDRESS[,COUNT]", read once for the whole process.
struct WatchSettings {
    std::uint32_t address = 0xFFFFFFFF;
    long count = 0;
};

// Returned by reference because run_loop counts the executions down in place; all cores in the
// process share that one count.
WatchSettings& watch_settings() {
    static WatchSettings settings = [] {
        WatchSettings s;
        const char* text = std::getenv("KAVRI_ARM7_WATCH");
        if (text) {
            s.address = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
            const char* comma = std::strchr(text, ',');
            // "0x1000,3" traces three executions and "0x1000" alone traces eight. With the
            // variable unset, count stays 0 and run picks the unwatched loop.
            s.count = comma ? std::strtol(comma + 1, nullptr, 10) : 8;
        }
        return s;
    }();
    return settings;
}

// Called before r15 is set for the instruction, so it prints fetch_pc and r0-r14 only. The longest
// line takes 209 characters, which fits the buffer.
[[gnu::noinline, gnu::cold]] void trace_line(const ArmCore& core) {
    char line[256];
    int n = std::snprintf(line, sizeof line, "arm7 @%08x:", core.fetch_pc);
    for (int i = 0; i < 15; ++i)
        n += std::snprintf(line + n, sizeof line - n, " r%d=%08x", i, core.r[i]);
    std::snprintf(line + n, sizeof line - n, " mode=%02x\n", core.mode);
    std::fputs(line, stderr);
}

}  // namespace

ArmCore::ArmCore(ArmBus& b) : bus(&b), ram_(b.sound_ram()), chain_(arm_chain_table()) {}

// ---- bus: the register window (sound RAM is inline) ------------------------

std::uint32_t ArmCore::read_register(std::uint32_t address, std::uint32_t size) {
    return bus->read_register(address & 0x7FFF, size);
}

void ArmCore::write_register(std::uint32_t address, std::uint32_t value, std::uint32_t size) {
    bus->write_register(address & 0x7FFF, value, size);
}

// ---- status word and modes ------------------------------------------------

void ArmCore::pack_cpsr() {
    cpsr = std::uint32_t(flag_n) << 31 | std::uint32_t(flag_z) << 30 | std::uint32_t(flag_c) << 29 |
           std::uint32_t(flag_v) << 28 | std::uint32_t(1 - irq_enabled) << 7 |
           std::uint32_t(1 - fiq_enabled) << 6 | (mode & 0x1F);
}

void ArmCore::unpack_cpsr() {
    flag_n = (cpsr >> 31) & 1;
    flag_z = (cpsr >> 30) & 1;
    flag_c = (cpsr >> 29) & 1;
    flag_v = (cpsr >> 28) & 1;
    irq_enabled = 1 - ((cpsr >> 7) & 1);
    fiq_enabled = 1 - ((cpsr >> 6) & 1);
    // A request latched while F was set raises the line here as soon as a status word with F clear
    // is loaded. The mode field is not unpacked; switch_mode sets mode itself.
    fiq_line = (latched && !(cpsr & 0x40)) ? 1 : 0;
}

namespace {

std::uint32_t* banked_r13_r14_spsr(ArmCore& c, std::uint32_t mode) {
    switch (mode) {
    case 0x12: return c.irq_bank;
    case 0x13: return c.svc_bank;
    case 0x17: return c.abort_bank;
    case 0x1B: return c.undefined_bank;
    default: return nullptr;
    }
}

// The swap is its own inverse, so the same call serves entering and leaving FIQ mode, and a switch
// from FIQ to FIQ cancels out.
void exchange_fiq_r8_r12(ArmCore& c) {
    for (int i = 0; i < 5; ++i) {
        std::uint32_t t = c.r[8 + i];
        c.r[8 + i] = c.fiq_bank[i];
        c.fiq_bank[i] = t;
    }
}

}  // namespace

// With save set this is an exception entry: the old status goes into the new mode's SPSR. Without
// it this is a return: the status comes from the SPSR of the mode being left. Callers must write
// r14 afterwards, because the new mode's r14 is loaded here.
void ArmCore::switch_mode(std::uint32_t new_mode, bool save) {
    pack_cpsr();
    const std::uint32_t p = cpsr;

    // Store the registers of the mode being left.
    if (mode == 0x10 || mode == 0x1F) {
        user_bank[0] = r[13];
        user_bank[1] = r[14];
        // User and system mode have no SPSR of their own, so the current status stands in for it,
        // and a switch without save leaves the flags as they were.
        spsr = p;
    } else if (mode == 0x11) {
        exchange_fiq_r8_r12(*this);
        fiq_bank[5] = r[13];
        fiq_bank[6] = r[14];
        fiq_bank[7] = spsr;
    } else if (std::uint32_t* bank = banked_r13_r14_spsr(*this, mode)) {
        bank[0] = r[13];
        bank[1] = r[14];
        bank[2] = spsr;
    }
    // Taken before the new mode's bank overwrites spsr, since a return needs the old mode's copy.
    const std::uint32_t s = spsr;

    // Load the registers of the new mode.
    bool valid = true;
    if (new_mode == 0x10 || new_mode == 0x1F) {
        r[13] = user_bank[0];
        r[14] = user_bank[1];
    } else if (new_mode == 0x11) {
        exchange_fiq_r8_r12(*this);
        r[13] = fiq_bank[5];
        r[14] = fiq_bank[6];
        spsr = save ? p : fiq_bank[7];
    } else if (std::uint32_t* bank = banked_r13_r14_spsr(*this, new_mode)) {
        r[13] = bank[0];
        r[14] = bank[1];
        spsr = save ? p : bank[2];
    } else {
        running = false;  // no such mode: the core stops until the reset line restarts it
        valid = false;
    }
    if (valid) cpsr = save ? p : s;

    // cpsr may still carry the old mode's bits, as after an exception entry. Unpacking takes over
    // flags and enables, and packing again puts the new mode into the low five bits.
    mode = new_mode;
    unpack_cpsr();
    pack_cpsr();
}

void ArmCore::software_interrupt() {
    ++swi_count;
    // The step has already moved fetch_pc past the SWI, so an SWI at 0x100 leaves 0x104 in r14.
    const std::uint32_t ret = fetch_pc;
    switch_mode(0x13, true);
    r[14] = ret;
    irq_enabled = 0;
    fetch_pc = 0x08;
}

void ArmCore::undefined_instruction() {
    ++undefined_count;
    const std::uint32_t ret = fetch_pc;
    switch_mode(0x1B, true);
    r[14] = ret;
    irq_enabled = 0;
    fetch_pc = 0x04;
}

// ---- reset line, run loop, interrupt latch --------------------------------

void ArmCore::reset() {
    request_pending = false;
    latched = false;
    request_level = 0;
    latched_level = 0;
    running = false;

    std::memset(r, 0, sizeof r);
    spsr = 0;
    std::memset(irq_bank, 0, sizeof irq_bank);
    std::memset(user_bank, 0, sizeof user_bank);
    std::memset(svc_bank, 0, sizeof svc_bank);
    std::memset(abort_bank, 0, sizeof abort_bank);
    std::memset(undefined_bank, 0, sizeof undefined_bank);
    std::memset(fiq_bank, 0, sizeof fiq_bank);
    fetch_pc = 0;
    fiq_line = 0;
    // Execution starts in supervisor mode, so r[13] is that mode's stack pointer; the IRQ one
    // waits in its bank.
    r[13] = 0x03007F00;
    irq_bank[0] = 0x03007FA0;

    mode = 0x13;
    cycle_balance = 0;
    flag_n = flag_z = flag_c = flag_v = 0;
    irq_enabled = 1;
    fiq_enabled = 0;
    cpsr = 0x53;
}

void ArmCore::set_running(bool run) {
    // Only the change from stopped to running resets the core. running is set after the call
    // because reset clears it.
    if (!running && run) reset();
    running = run;
}

void ArmCore::run(std::int32_t grant) {
    if (!running) return;
    WatchSettings& watch = watch_settings();

    // A stopped core collects no grants. From a balance of 0, a grant of 20 runs four plain
    // 6-cycle instructions (-14, -8, -2, 4), and the 4 left over shortens the next grant to 16.
    cycle_balance -= grant;
    if (cycle_balance >= 0) return;  // still paying for an earlier overshoot

    // The watch's test is compiled into a second copy of the loop, taken
    // while a watch has executions left to trace.
    if (watch.count > 0) run_loop<true>();
    else run_loop<false>();
}

template <bool Watching>
void ArmCore::run_loop() {
    WatchSettings& watch = watch_settings();
    const Handler* const table = arm_decode_table().handler.data();
    const std::uint8_t* const code = ram_;
    for (;;) {
        if (!running) [[unlikely]]
            break;
        if (fiq_line) [[unlikely]]
            take_fiq();
        // Tested after a possible interrupt entry, so a watch on 0x1C sees the handler's first
        // instruction with FIQ mode's registers already in place.
        if (Watching && watch.count > 0 && fetch_pc == watch.address) {
            --watch.count;
            trace_line(*this);
        }
        ++instruction_count;
        r[15] = fetch_pc + 8;
        // Unwatched, the handler goes on to the instructions after it
        // (ArmCore::chained) and comes back at the first check between two
        // instructions that does not pass.
        if constexpr (Watching) detail::execute(*this, code, table);
        else detail::execute_chained(*this, code, chain_);
        if (cycle_balance >= 0) break;
    }
}

void ArmCore::take_fiq() {
    ++fiq_count;
    // FIQ handlers return with SUBS pc, r14, #4, so r14 is 4 past the instruction not yet run:
    // interrupted before 0x100, it holds 0x104.
    const std::uint32_t ret = fetch_pc + 4;
    switch_mode(0x11, true);
    irq_enabled = 0;
    fiq_enabled = 0;
    fetch_pc = 0x1C;
    // Must follow switch_mode: its unpacking sees the latch still set and F still clear, and
    // raises the line again. Left up, the interrupt would be entered again at once.
    fiq_line = 0;
    r[14] = ret;
}

void ArmCore::request_interrupt(std::uint32_t mask, std::uint32_t level) {
    request_pending = mask != 0;
    if (mask != 0) request_level = level;
    // The first request holds the latch. A later one only replaces request_level, and a mask of 0
    // withdraws the pending request without clearing the latch.
    if (!latched && mask != 0) {
        latched_level = request_level;
        latched = true;
        // With fast interrupts disabled the line stays down, and unpack_cpsr raises it from the
        // latch later.
        fiq_line = fiq_enabled;
    }
}

void ArmCore::acknowledge_interrupt() {
    latched = false;
    // A request still pending is latched again at once with the newest level: if 2 was latched and
    // 5 arrived since, latched_level becomes 5. It keeps coming back until request_interrupt is
    // called with a mask of 0.
    if (request_pending) {
        latched_level = request_level;
        latched = true;
        fiq_line = fiq_enabled;
    } else {
        fiq_line = 0;
    }
}

}  // namespace kavri::aica
