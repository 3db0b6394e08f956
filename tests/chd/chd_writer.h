#pragma once
// Writes CHD files that chdman here cannot make: versions 3 and 4 (their map
// of 16-byte entries, deflate, stored, "mini" and copied hunks, entries without
// a CRC) and version 5 with the zstd codecs (cdzs, zstd). The hunks are given
// already decompressed; metadata entries are copied as they are.

#include <cstdint>
#include <string>
#include <vector>

namespace kavri::gdrom::testing {

struct ChdMeta {
    uint32_t tag;
    std::string data;
};

struct ChdWriterOptions {
    uint32_t version = 5;             // 3, 4 or 5
    uint32_t v5_codec = 0;            // v5: the one compressor (cdzs or zstd)
    bool copies = true;               // hunks equal to an earlier one become copies
    uint32_t no_crc_every = 0;        // v3/v4: every n-th entry without a CRC (0: none)
};

std::vector<uint8_t> write_chd(const ChdWriterOptions& options, uint32_t hunk_bytes,
                               const std::vector<std::vector<uint8_t>>& hunks, const std::vector<ChdMeta>& meta);

// Where write_chd put each hunk's map entry (v3/v4) for tests that damage it.
size_t v34_map_entry_offset(uint32_t version, uint32_t hunk);

}  // namespace kavri::gdrom::testing
