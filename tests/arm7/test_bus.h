#pragma once
// A bus for running the sound CPU without the sound chip: 2 MB of sound RAM,
// a register window that records every access, and the traps that the
// program runner's vector page uses to service system calls.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arm7/arm_core.h"

namespace kavri::aica::test {

struct RegisterAccess {
    bool write;
    std::uint32_t offset;
    std::uint32_t value;  // written value, or the value the read returned
    std::uint32_t size;
    bool operator==(const RegisterAccess&) const = default;
};

// Register offsets of the runner's traps (a store there from the vector page).
inline constexpr std::uint32_t kTrapSystemCall = 0x7000;  // r7 = call number, r0-r2 arguments
inline constexpr std::uint32_t kTrapUndefined = 0x7004;   // value = return address of the entry
inline constexpr std::uint32_t kTrapFiq = 0x7008;         // value = return address of the entry

class TestBus : public ArmBus {
public:
    TestBus();

    std::uint8_t* sound_ram() override { return ram.data(); }
    std::uint32_t read_register(std::uint32_t offset, std::uint32_t size) override;
    void write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t size) override;

    std::vector<std::uint8_t> ram;
    std::vector<RegisterAccess> accesses;
    // Value of a register read; by default 0xA5A50000 | offset (wider than a byte on purpose).
    std::function<std::uint32_t(std::uint32_t offset, std::uint32_t size)> register_value;

    // Set to enable the traps: system calls are answered on this core.
    ArmCore* core = nullptr;
    bool traps = false;
    // Set to answer 0x2D00 (latched level) and 0x2D04 (acknowledge) as the sound chip does.
    bool interrupt_registers = false;
    std::string output;       // bytes written to fd 1 (fd 2 goes to standard error)
    bool exited = false;
    int exit_status = 0;
    std::string fault;        // why the program ended other than by exit

    void poke32(std::uint32_t address, std::uint32_t value);
    std::uint32_t peek32(std::uint32_t address) const;
};

}  // namespace kavri::aica::test
