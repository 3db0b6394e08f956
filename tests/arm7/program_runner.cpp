/*
 * Runs an ARM ELF program on the core over a TestBus. The segments go into the bus's RAM first,
 * then the vector page over the lowest addresses, with the program's entry address patched into
 * it. The core then runs in grants of 512 cycles until a trap on the bus stops it, it stops itself
 * or the instruction limit is reached. Output, exit status and fault text collect on the bus and
 * are copied into the result.
 */
#include "tests/arm7/program_runner.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kavri::aica::test {

namespace {

bool read_file(const std::string& path, std::vector<std::uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Does no bounds check of its own: callers must have shown that at + 3 lies inside the data.
std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}
std::uint32_t le16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8;
}

constexpr std::uint32_t kVectorPageEnd = 0x100;
constexpr std::uint32_t kEntrySlot = 0x7C;

}  // namespace

bool load_elf(const std::string& path, std::vector<std::uint8_t>& ram, std::uint32_t& entry, std::string& error) {
    std::vector<std::uint8_t> d;
    if (!read_file(path, d)) {
        error = "cannot read " + path;
        return false;
    }
    // The size test comes first because the header fields below are read at fixed offsets within
    // these 52 bytes. The others require the 32-bit class, little-endian data and machine number
    // 40, ARM.
    if (d.size() < 52 || std::memcmp(d.data(), "\x7F" "ELF", 4) != 0 || d[4] != 1 || d[5] != 1 ||
        le16(d, 18) != 40) {
        error = path + " is not a 32-bit little-endian ARM ELF file";
        return false;
    }
    entry = le32(d, 24);
    const std::uint32_t phoff = le32(d, 28), phentsize = le16(d, 42), phnum = le16(d, 44);
    // The sum is made in 64 bits so that a large phoff cannot wrap round and pass. An entry needs
    // 32 bytes because fields up to h + 23 are read.
    if (phentsize < 32 || std::uint64_t(phoff) + std::uint64_t(phentsize) * phnum > d.size()) {
        error = path + ": program headers lie outside the file";
        return false;
    }
    for (std::uint32_t i = 0; i < phnum; ++i) {
        const std::size_t h = phoff + std::size_t(i) * phentsize;
        if (le32(d, h) != 1) continue;  // PT_LOAD only
        const std::uint32_t offset = le32(d, h + 4), vaddr = le32(d, h + 8);
        const std::uint32_t filesz = le32(d, h + 16), memsz = le32(d, h + 20);
        if (memsz == 0) continue;
        if (filesz > memsz || std::uint64_t(offset) + filesz > d.size()) {
            error = path + ": a segment lies outside the file";
            return false;
        }
        // The first 0x100 bytes are kept for the vector page, which is copied in after the
        // segments and would overwrite them. With 2 MB of RAM, a segment at 0x1FFF00 of 0x200
        // bytes would end at 0x200100 and is refused.
        if (vaddr < kVectorPageEnd || std::uint64_t(vaddr) + memsz > ram.size()) {
            char text[160];
            std::snprintf(text, sizeof text, ": segment at 0x%08x-0x%08x does not fit in sound RAM above 0x%x",
                          vaddr, unsigned(vaddr + memsz), kVectorPageEnd);
            error = path + text;
            return false;
        }
        std::memcpy(&ram[vaddr], &d[offset], filesz);
        // Memory beyond the file's bytes must read as zero, which is how .bss is represented.
        std::memset(&ram[vaddr + filesz], 0, memsz - filesz);
    }
    return true;
}

RunResult run_program(const std::string& elf, const std::string& vectors, std::uint64_t max_instructions) {
    RunResult result;
    TestBus bus;
    ArmCore core(bus);
    bus.core = &core;
    bus.traps = true;

    std::vector<std::uint8_t> page;
    // The page must reach past the entry slot at 0x7C, so its size has to be 128 to 256 bytes.
    if (!read_file(vectors, page) || page.size() > kVectorPageEnd || page.size() < kEntrySlot + 4) {
        result.fault = "cannot read the vector page " + vectors;
        return result;
    }
    std::uint32_t entry = 0;
    if (!load_elf(elf, bus.ram, entry, result.fault)) return result;
    std::memcpy(bus.ram.data(), page.data(), page.size());
    // Must follow the page copy, which would otherwise overwrite the entry address.
    bus.poke32(kEntrySlot, entry);
    result.loaded = true;

    core.reset();
    core.set_running(false);
    core.set_running(true);
    std::uint64_t grants = 0;
    // The limit is tested only between grants, so the count can end somewhat above
    // max_instructions.
    while (core.running && core.instruction_count < max_instructions) {
        core.run(512);
        ++grants;
    }
    result.instructions = core.instruction_count;
    // The balance is signed and corrects the granted total: two grants with a balance of -100 make
    // 924 cycles.
    result.cycles = grants * 512 + std::uint64_t(std::int64_t(core.cycle_balance));
    result.output = bus.output;
    result.exited = bus.exited;
    result.status = bus.exit_status;
    // A recorded fault is preferred to the general messages, since a trap that sets one also stops
    // the core.
    if (bus.exited) return result;
    if (!bus.fault.empty()) {
        result.fault = bus.fault;
    } else if (core.running) {
        result.fault = "no exit after " + std::to_string(core.instruction_count) + " instructions";
    } else {
        char text[96];
        std::snprintf(text, sizeof text, "the core stopped itself in mode 0x%02x at 0x%08x", core.mode,
                      core.fetch_pc);
        result.fault = text;
    }
    return result;
}

std::string default_vectors_path() {
#ifdef KAVRI_ARM7_VECTORS
    return KAVRI_ARM7_VECTORS;
#else
    return "arm7_vectors.bin";
#endif
}

}  // namespace kavri::aica::test
