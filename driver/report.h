// The end-of-run report: why the run stopped, guest and host time, and the
// machine's counters. This is the part of the report the machine core can
// answer today; the device sections follow as their devices are modelled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavri {
class System;
namespace hle {
class Bios;
}
namespace pvr {
class Core;
}
namespace maple {
class Bus;
class Controller;
class MemoryCard;
}  // namespace maple
namespace aica {
class Aica;
}
namespace holly {
class G2Dma;
class SysBlock;
}  // namespace holly
namespace sh4 {
class Dmac;
}

// Only reads: it never advances the machine or runs a hook. Format it under
// the host's default floating-point mode (HostFpGuard).
std::string build_report(const System& machine, const hle::Bios& bios, const pvr::Core& pvr,
                         const char* stop_reason, double host_seconds,
                         const std::vector<uint8_t>& executable, uint32_t link_address,
                         const maple::Bus& bus, const maple::Controller& port_a,
                         const maple::MemoryCard* memory_card, const aica::Aica& aica,
                         const holly::G2Dma& g2dma, const holly::SysBlock& sysblock,
                         const sh4::Dmac& dmac);

// Ranges of the executable that differ from main RAM at the link address:
// {first offset, last offset} pairs, a gap of up to 8 bytes joining two.
std::vector<std::pair<uint32_t, uint32_t>> changed_image_ranges(const std::vector<uint8_t>& executable,
                                                                const uint8_t* ram,
                                                                uint32_t link_address);

}  // namespace kavri
