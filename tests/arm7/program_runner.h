#pragma once
// Runs a freestanding ARM program (an ELF file built for qemu-arm) on the sound
// CPU over the test bus: the runner's vector page at address 0, the program's
// segments where it was linked, write and exit answered by the bus.

#include <cstdint>
#include <string>

#include "tests/arm7/test_bus.h"

namespace kavri::aica::test {

// Loads the ELF file's segments into sound RAM. Returns false with a message
// when the file is not a little-endian 32-bit ARM executable that fits.
bool load_elf(const std::string& path, std::vector<std::uint8_t>& ram, std::uint32_t& entry, std::string& error);

struct RunResult {
    bool loaded = false;  // the vector page and the program were loaded
    bool exited = false;  // the program called exit
    int status = 0;       // its exit status
    std::string output;   // what it wrote
    std::string fault;    // otherwise: why it ended
    std::uint64_t instructions = 0;
    std::uint64_t cycles = 0;
};

// vectors: the runner's vector page (a raw binary). The run ends at exit, at
// a fault or after max_instructions.
RunResult run_program(const std::string& elf, const std::string& vectors, std::uint64_t max_instructions);

// Path of the vector page in the build tree.
std::string default_vectors_path();

}  // namespace kavri::aica::test
