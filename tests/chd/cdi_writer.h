#pragma once
// Writes CDI disc images for the tests: the tracks' sectors back to back from
// the start of the file, then the descriptor table, then the 8-byte trailer
// (version, and the table's position: the position itself for versions
// 0x80000004 and 0x80000005, its distance from the end of the file for
// 0x80000006). All numbers little-endian.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavri::gdrom::testing {

struct CdiTrackSpec {
    uint32_t mode = 1;    // 0 audio, 1 mode 1, 2 mode 2
    uint32_t layout = 0;  // 0: 2048 bytes, 1: 2336, 2: 2352
    uint32_t pregap = 0;  // sectors stored before the track's first sector
    uint32_t length = 0;  // sectors after the pregap
    uint32_t start = 0;   // LBA of the first sector after the pregap
    std::string name = "track.iso";
    bool extra_word = false;  // a non-zero word before the start mark (8 more bytes)
    bool flag_word = false;   // 0x80000000 before the pregap length (8 more bytes)
    bool long_tail = false;   // after version 4: 0xFFFFFFFF and 78 more bytes
    // Bytes of the track's stretch (pregap included) in sector order; when
    // empty, each sector is filled with a pattern naming the track and sector.
    std::vector<uint8_t> contents;
};

struct CdiSpec {
    uint32_t version = 0x80000005;
    std::vector<std::vector<CdiTrackSpec>> sessions;
    uint16_t claimed_sessions = 0xFFFF;  // written session count (0xFFFF: the real one)
    int64_t total_length_extra = 0;      // added to every track's total length
    size_t padding_before_table = 0;     // bytes between the data and the table
    size_t padding_after_table = 0;      // bytes between the table and the trailer
};

uint32_t cdi_sector_bytes(uint32_t layout);

// Byte `b` of sector `s` (pregap sectors counted) of track `t` (from 0, in
// descriptor order) when the track gives no contents.
uint8_t cdi_pattern(uint32_t t, uint32_t s, uint32_t b);

std::vector<uint8_t> write_cdi(const CdiSpec& spec);

// Where the descriptor table starts in an image write_cdi made.
size_t cdi_table_offset(const std::vector<uint8_t>& image);

}  // namespace kavri::gdrom::testing
