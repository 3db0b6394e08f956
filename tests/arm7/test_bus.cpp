/*
 * Stands in for the sound chip's registers and, when traps are on, for the operating system.
 * Accesses are logged first come, first served, then the interrupt registers or trap offsets act
 * on the attached core. A trap reads arguments from the core's registers, puts results in r0, and
 * ends the run by stopping the core and leaving exited or fault for the runner.
 */
#include "tests/arm7/test_bus.h"

#include <cstdio>
#include <cstring>

namespace kavri::aica::test {

// 2 MB; the address masks in this file rely on exactly this size.
TestBus::TestBus() : ram(0x200000, 0) {}

std::uint32_t TestBus::read_register(std::uint32_t offset, std::uint32_t size) {
    if (interrupt_registers && core && offset >= 0x2D00 && offset < 0x2D08) {
        const std::uint32_t level = offset < 0x2D04 ? core->latched_level : 0;
        accesses.push_back({false, offset, level, size});
        return level;
    }
    const std::uint32_t v = register_value ? register_value(offset, size) : (0xA5A50000u | offset);
    accesses.push_back({false, offset, v, size});
    return v;
}

void TestBus::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t size) {
    // Logged before the early returns, so writes without any effect are recorded too.
    accesses.push_back({true, offset, value, size});
    if (interrupt_registers && core && offset >= 0x2D00 && offset < 0x2D08) {
        if (offset >= 0x2D04 && (value & 1)) core->acknowledge_interrupt();
        return;
    }
    if (!traps || !core) return;
    char text[128];
    switch (offset) {
    case kTrapSystemCall:
        if (value == 1) {  // exit (status)
            exited = true;
            exit_status = int(core->r[0] & 0xFF);
            core->set_running(false);
        } else if (value == 4) {  // write (fd, buffer, length)
            const std::uint32_t fd = core->r[0], buffer = core->r[1], length = core->r[2];
            if (fd == 1 || fd == 2) {
                std::string bytes;
                // Each address wraps within RAM: after 0x1FFFFF comes byte 0.
                for (std::uint32_t i = 0; i < length; ++i) bytes.push_back(char(ram[(buffer + i) & 0x1FFFFF]));
                if (fd == 1) output += bytes;
                else std::fwrite(bytes.data(), 1, bytes.size(), stderr);
                core->r[0] = length;
            } else {
                core->r[0] = std::uint32_t(-9);  // EBADF
            }
        } else {
            // r14 holds the address after the calling instruction, hence the - 4.
            std::snprintf(text, sizeof text, "unsupported system call %u at 0x%08x", value, core->r[14] - 4);
            fault = text;
            core->set_running(false);
        }
        break;
    case kTrapUndefined:
        std::snprintf(text, sizeof text, "undefined instruction at 0x%08x", value - 4);
        fault = text;
        core->set_running(false);
        break;
    case kTrapFiq:
        std::snprintf(text, sizeof text, "unexpected fast interrupt (return address 0x%08x)", value);
        fault = text;
        core->set_running(false);
        break;
    default:
        break;
    }
}

void TestBus::poke32(std::uint32_t address, std::uint32_t value) {
    // The mask wraps the address into RAM and rounds it down to a word: 0x201003 becomes 0x1000.
    std::memcpy(&ram[address & 0x1FFFFC], &value, 4);
}

std::uint32_t TestBus::peek32(std::uint32_t address) const {
    std::uint32_t v;
    std::memcpy(&v, &ram[address & 0x1FFFFC], 4);
    return v;
}

}  // namespace kavri::aica::test
