#include "media/chd/cd_ecc.h"

#include <array>
#include <cstring>

namespace kavri::gdrom::chd {

const uint8_t kCdSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

// forward[i] = i * alpha; backward[i ^ forward[i]] = i, that is i / (1 + alpha).
struct GfTables {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> backward{};
    GfTables() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            forward[i] = static_cast<uint8_t>(j);
            backward[i ^ j] = static_cast<uint8_t>(i);
        }
    }
};

const GfTables& tables() {
    static const GfTables t;
    return t;
}

// One family of code words (P: 86 columns of 24 bytes; Q: 52 diagonals of 43
// bytes) over the bytes that start at the sector header, writing two parity
// bytes per word: one at dest[major], the other at dest[major + major_count].
void compute_parity(const uint8_t* src, unsigned major_count, unsigned minor_count, unsigned major_mult,
                    unsigned minor_inc, uint8_t* dest) {
    const GfTables& t = tables();
    const unsigned size = major_count * minor_count;
    for (unsigned major = 0; major < major_count; ++major) {
        unsigned index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (unsigned minor = 0; minor < minor_count; ++minor) {
            const uint8_t v = src[index];
            index += minor_inc;
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = t.forward[a];
        }
        a = t.backward[t.forward[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = a ^ b;
    }
}

}  // namespace

void restore_sync_and_ecc(uint8_t* sector) {
    for (int i = 0; i < 12; ++i) sector[i] = kCdSync[i];
    // P parity covers header, user data, EDC and the 8 zero bytes (12-2075);
    // Q parity covers the same bytes and the P parity. A mode-2 sector (form
    // 1) keeps its header out of the parity: it counts as four zero bytes.
    uint8_t header[4];
    const bool mode2 = sector[15] == 2;
    if (mode2) {
        std::memcpy(header, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    compute_parity(sector + 12, 86, 24, 2, 86, sector + 2076);
    compute_parity(sector + 12, 52, 43, 86, 88, sector + 2248);
    if (mode2) std::memcpy(sector + 12, header, 4);
}

}  // namespace kavri::gdrom::chd
