#pragma once
// The sound CPU's view of the sound chip: its 2 MB sound RAM and its register
// window. The sound chip implements this interface; tests use a bus of their own.

#include <cstdint>

namespace kavri::aica {

class ArmBus {
public:
    virtual ~ArmBus() = default;

    // First byte of the 2 MB sound RAM (little-endian), valid for the whole run.
    // The core indexes it with offsets of at most 0x1FFFFF. The core asks once,
    // when it is built, so the answer must be ready before the core is.
    virtual std::uint8_t* sound_ram() = 0;

    // Register read at offset 0-0x7FFF, size 1, 2 or 4.
    virtual std::uint32_t read_register(std::uint32_t offset, std::uint32_t size) = 0;

    // Register write at offset 0-0x7FFF, size 1, 2 or 4.
    virtual void write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t size) = 0;
};

}  // namespace kavri::aica
