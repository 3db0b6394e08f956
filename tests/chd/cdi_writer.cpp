/*
 * Builds a disc image in memory with two passes over the same sessions: the first appends sector
 * data, the second a descriptor for each track. The offset noted between the passes goes into the
 * trailer, and the lookup function undoes that encoding from the last eight bytes. Spec values are
 * not checked against each other, so the claimed session count or a total length can disagree with
 * the tracks written.
 */
#include "cdi_writer.h"

#include <cstring>

namespace kavri::gdrom::testing {

namespace {

void u8(std::vector<uint8_t>& o, uint8_t v) { o.push_back(v); }
void u16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void fill(std::vector<uint8_t>& o, size_t n, uint8_t v = 0) { o.insert(o.end(), n, v); }

const uint8_t kMark[10] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

uint32_t cdi_sector_bytes(uint32_t layout) { return layout == 0 ? 2048 : layout == 1 ? 2336 : 2352; }

// Bytes 0 to 3 hold the sector number, low byte first, and byte 4 the track. The rest wrap modulo
// 256: track 1, sector 2, byte 5 gives 35 + 6 + 11 = 52.
uint8_t cdi_pattern(uint32_t t, uint32_t s, uint32_t b) {
    if (b < 4) return static_cast<uint8_t>(s >> (8 * b));
    if (b == 4) return static_cast<uint8_t>(0xC0 + t);
    return static_cast<uint8_t>(b * 7 + s * 3 + t * 11);
}

std::vector<uint8_t> write_cdi(const CdiSpec& spec) {
    std::vector<uint8_t> out;
    uint32_t t = 0;
    for (const auto& session : spec.sessions) {
        for (const CdiTrackSpec& track : session) {
            const uint32_t size = cdi_sector_bytes(track.layout);
            const uint32_t sectors = track.pregap + track.length;
            if (!track.contents.empty()) {
                // Copied whatever its size: unless it is sectors * size bytes, later tracks' data
                // won't lie where the descriptors imply.
                out.insert(out.end(), track.contents.begin(), track.contents.end());
            } else {
                for (uint32_t s = 0; s < sectors; ++s)
                    for (uint32_t b = 0; b < size; ++b) out.push_back(cdi_pattern(t, s, b));
            }
            // Counts across sessions, and past tracks with their own contents, so pattern bytes
            // keep matching descriptor order.
            ++t;
        }
    }
    fill(out, spec.padding_before_table, 0xEE);

    const size_t table = out.size();
    u16(out, spec.claimed_sessions != 0xFFFF ? spec.claimed_sessions : static_cast<uint16_t>(spec.sessions.size()));
    uint32_t lba_note = 0;
    for (const auto& session : spec.sessions) {
        u16(out, static_cast<uint16_t>(session.size()));
        for (const CdiTrackSpec& track : session) {
            if (track.extra_word) {
                u32(out, 1);
                fill(out, 8, 0x11);
            } else {
                u32(out, 0);
            }
            out.insert(out.end(), kMark, kMark + 10);
            out.insert(out.end(), kMark, kMark + 10);
            fill(out, 4, 0x22);
            // The length takes one byte, so a name must stay within 255 characters.
            u8(out, static_cast<uint8_t>(track.name.size()));
            out.insert(out.end(), track.name.begin(), track.name.end());
            fill(out, 19, 0x33);
            if (track.flag_word) {
                u32(out, 0x80000000u);
                fill(out, 8, 0x44);
            } else {
                u32(out, 0);
            }
            fill(out, 2, 0x55);
            u32(out, track.pregap);
            u32(out, track.length);
            fill(out, 6, 0x66);
            u32(out, track.mode);
            fill(out, 12, 0x77);
            u32(out, track.start);
            // The extra is signed: 150 + 300 with -1 writes 449.
            u32(out, static_cast<uint32_t>(track.pregap + track.length + spec.total_length_extra));
            fill(out, 16, 0x88);
            u32(out, track.layout);
            fill(out, 29, 0x99);
            if (spec.version != 0x80000004u) {
                fill(out, 5, 0xAA);
                if (track.long_tail) {
                    u32(out, 0xFFFFFFFFu);
                    fill(out, 78, 0xBB);
                } else {
                    u32(out, lba_note);
                }
            }
            // Sums earlier tracks' lengths across sessions, without pregaps: after tracks of 300
            // and 200 the next one notes 500.
            lba_note += track.length;
        }
        fill(out, spec.version == 0x80000004u ? 12 : 13, 0xCC);
    }
    fill(out, spec.padding_after_table, 0xDD);
    u32(out, spec.version);
    // Counts the four position bytes still to come, so the distance runs from the finished file's
    // end: table at 1000, final size 1204, stored 204.
    const size_t size = out.size() + 4;
    u32(out, static_cast<uint32_t>(spec.version == 0x80000006u ? size - table : table));
    return out;
}

size_t cdi_table_offset(const std::vector<uint8_t>& image) {
    const size_t n = image.size();
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(image[at]) | image[at + 1] << 8 | image[at + 2] << 16 |
               static_cast<uint32_t>(image[at + 3]) << 24;
    };
    // Needs at least 8 bytes, or the offsets wrap below zero.
    const uint32_t version = word(n - 8), position = word(n - 4);
    return version == 0x80000006u ? n - position : position;
}

}  // namespace kavri::gdrom::testing
