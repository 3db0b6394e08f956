/*
 * Builds whole CHD images in memory from decompressed hunks, with write_chd choosing between two
 * layouts. The version 5 path writes header, metadata, hunk data and then a bit-packed map, whose
 * position is patched into the header last. The version 3 and 4 path reserves a map of fixed-size
 * entries right after the header and fills it in while hunk data is appended. Both take a hunk's
 * offset from the file's current size, so data must be appended in hunk order and nothing may be
 * inserted in front of it later.
 */
#include "chd_writer.h"

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include "media/chd/cd_ecc.h"
#include "media/chd/chd_file.h"

namespace kavri::gdrom::testing {

namespace {

// Stores the low `bytes` bytes of v big-endian, growing b with zeros if it is too short; higher
// bits of v are dropped. With 3 bytes, 0x012345 becomes 01 23 45.
void put(std::vector<uint8_t>& b, size_t at, int bytes, uint64_t v) {
    if (b.size() < at + bytes) b.resize(at + bytes);
    for (int i = bytes - 1; i >= 0; --i) {
        b[at + i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

// The negative window size asks zlib for a bare deflate stream without header or checksum. The
// buffer is deflateBound bytes, so one Z_FINISH call must reach the end of the stream, and
// total_out then trims it.
std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& in) {
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    std::vector<uint8_t> out(deflateBound(&s, in.size()));
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::vector<uint8_t> zstd(const uint8_t* data, size_t n) {
    std::vector<uint8_t> out(ZSTD_compressBound(n));
    const size_t r = ZSTD_compress(out.data(), out.size(), data, n, 3);
    if (ZSTD_isError(r)) throw std::runtime_error("zstd");
    out.resize(r);
    return out;
}

// cdzs: ECC bitmap, sector stream length, the zstd sector stream, the zstd
// subcode stream. Sectors whose sync and parity can be rebuilt lose them.
std::vector<uint8_t> cdzs(const std::vector<uint8_t>& hunk) {
    // A frame is 2352 sector bytes followed by 96 subcode bytes. The hunk must be a whole number
    // of frames, as a remainder would be dropped.
    const size_t frames = hunk.size() / 2448;
    std::vector<uint8_t> bitmap((frames + 7) / 8), sectors, subcode;
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* frame = hunk.data() + f * 2448;
        uint8_t copy[2352];
        std::memcpy(copy, frame, 2352);
        // Trial run: if rebuilding sync and parity gives back the same 2352 bytes, a reader can do
        // it too and nothing is lost by clearing them. The mode byte must also be 1.
        chd::restore_sync_and_ecc(copy);
        bool rebuildable = std::memcmp(copy, frame, 2352) == 0 && frame[15] == 1;
        // The trial may have changed the copy, so it is taken afresh; otherwise a sector that
        // cannot be rebuilt would be stored altered.
        std::memcpy(copy, frame, 2352);
        if (rebuildable) {
            // One bit per frame, lowest bit first: frame 9 is bit 1 of byte 1.
            bitmap[f / 8] |= static_cast<uint8_t>(1u << (f % 8));
            std::memset(copy, 0, 12);
            std::memset(copy + 2076, 0, 2352 - 2076);
        }
        sectors.insert(sectors.end(), copy, copy + 2352);
        subcode.insert(subcode.end(), frame + 2352, frame + 2448);
    }
    const std::vector<uint8_t> a = zstd(sectors.data(), sectors.size()), b = zstd(subcode.data(), subcode.size());
    std::vector<uint8_t> out = bitmap;
    // The length of the sector stream takes three bytes from 65536 hunk bytes up, else two. A hunk
    // of 8 frames (19584 bytes) gets two, one of 40 frames (97920) three.
    const bool wide = hunk.size() >= 65536;
    if (wide) out.push_back(static_cast<uint8_t>(a.size() >> 16));
    out.push_back(static_cast<uint8_t>(a.size() >> 8));
    out.push_back(static_cast<uint8_t>(a.size()));
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Packs values most significant bit first, across byte borders. Unused bits of the last byte stay
// zero: writing 5 in 4 bits gives 0x50, and 4 in 4 bits after it makes 0x54.
class BitWriter {
public:
    void write(uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (n_ % 8 == 0) bytes_.push_back(0);
            if ((v >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (n_ % 8));
            ++n_;
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t n_ = 0;
};

// Metadata entries, chained, from `at`; returns the bytes.
std::vector<uint8_t> metadata_block(uint64_t at, const std::vector<ChdMeta>& meta) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < meta.size(); ++i) {
        const size_t h = out.size();
        // Links are absolute file offsets, and 0 ends the chain. With `at` 124 and 34 data bytes
        // in the first entry, the second starts at 124 + 16 + 34 = 174.
        const uint64_t next = i + 1 < meta.size() ? at + h + 16 + meta[i].data.size() : 0;
        put(out, h, 4, meta[i].tag);
        put(out, h + 4, 1, 0x01);
        put(out, h + 5, 3, meta[i].data.size());
        put(out, h + 8, 8, next);
        out.insert(out.end(), meta[i].data.begin(), meta[i].data.end());
    }
    return out;
}

// Header bytes that no put touches stay zero. The hunks must each be hunk_bytes long, since the
// total size and the stored entries rely on it.
std::vector<uint8_t> write_v5(const ChdWriterOptions& o, uint32_t hunk_bytes,
                              const std::vector<std::vector<uint8_t>>& hunks, const std::vector<ChdMeta>& meta) {
    std::vector<uint8_t> file(124, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    put(file, 8, 4, 124);
    put(file, 12, 4, 5);
    put(file, 16, 4, o.v5_codec);
    put(file, 32, 8, static_cast<uint64_t>(hunks.size()) * hunk_bytes);
    put(file, 48, 8, meta.empty() ? 0 : 124);
    put(file, 56, 4, hunk_bytes);
    put(file, 60, 4, 2448);
    const std::vector<uint8_t> m = metadata_block(124, meta);
    file.insert(file.end(), m.begin(), m.end());

    // Types: 0 codec, 4 stored, 5 copy. Every code is 4 bits long.
    const uint64_t first = file.size();
    // For a copy, offset holds the index of the earlier hunk instead of a file position, and
    // length and crc are 0.
    struct E {
        uint8_t type;
        uint32_t length;
        uint64_t offset;
        uint16_t crc;
    };
    std::vector<E> entries;
    // Keyed by the full contents, so equal means byte for byte. Only the first occurrence is
    // entered, so a copy never points at another copy.
    std::map<std::vector<uint8_t>, uint32_t> seen;
    for (uint32_t i = 0; i < hunks.size(); ++i) {
        const std::vector<uint8_t>& h = hunks[i];
        const uint16_t crc = chd::crc16(h.data(), h.size());
        if (o.copies) {
            auto it = seen.find(h);
            if (it != seen.end()) {
                entries.push_back({5, 0, it->second, 0});
                continue;
            }
            seen.emplace(h, i);
        }
        const std::vector<uint8_t> packed =
            o.v5_codec == chd::make_tag('c', 'd', 'z', 's') ? cdzs(h) : zstd(h.data(), h.size());
        // Data that does not shrink is stored raw.
        if (packed.size() < h.size()) {
            entries.push_back({0, static_cast<uint32_t>(packed.size()), file.size(), crc});
            file.insert(file.end(), packed.begin(), packed.end());
        } else {
            entries.push_back({4, hunk_bytes, file.size(), crc});
            file.insert(file.end(), h.begin(), h.end());
        }
    }
    const int length_bits = 24, self_bits = 24;
    BitWriter bits;
    // With sixteen equal code lengths, canonical Huffman codes run in symbol order, so each code
    // equals its type: type 5 is 0101. That is why the types below can be written as plain 4-bit
    // values.
    for (int s = 0; s < 16; ++s) bits.write(4, 4);  // every code length 4
    for (const E& e : entries) bits.write(e.type, 4);
    std::vector<uint8_t> expanded;
    // The types went first for all hunks; their fields follow in a second pass. Offsets of packed
    // and stored hunks are not written: a reader adds up lengths from `first`, which works only
    // because the data lies without gaps.
    for (const E& e : entries) {
        if (e.type == 0) {
            bits.write(e.length, length_bits);
            bits.write(e.crc, 16);
        } else if (e.type == 4) {
            bits.write(e.crc, 16);
        } else {
            bits.write(static_cast<uint32_t>(e.offset), self_bits);
        }
        // The map's CRC covers this decoded form, 12 bytes per hunk (1 type, 3 length, 6 offset, 2
        // CRC), not the packed bits.
        const size_t x = expanded.size();
        put(expanded, x, 1, e.type);
        put(expanded, x + 1, 3, e.length);
        put(expanded, x + 4, 6, e.offset);
        put(expanded, x + 10, 2, e.crc);
    }
    const uint64_t map_at = file.size();
    std::vector<uint8_t> map(16, 0);
    put(map, 0, 4, bits.bytes().size());
    put(map, 4, 6, first);
    put(map, 10, 2, chd::crc16(expanded.data(), expanded.size()));
    map[12] = length_bits;
    map[13] = self_bits;
    map[14] = 0;
    map.insert(map.end(), bits.bytes().begin(), bits.bytes().end());
    file.insert(file.end(), map.begin(), map.end());
    // Only now is the map's position known. The header already has room for it, so nothing moves.
    put(file, 40, 8, map_at);
    return file;
}

std::vector<uint8_t> write_v34(const ChdWriterOptions& o, uint32_t hunk_bytes,
                               const std::vector<std::vector<uint8_t>>& hunks, const std::vector<ChdMeta>& meta) {
    const uint32_t header = o.version == 3 ? 120 : 108;
    std::vector<uint8_t> file(header, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    put(file, 8, 4, header);
    put(file, 12, 4, o.version);
    put(file, 16, 4, 0);  // flags
    put(file, 20, 4, 1);  // deflate
    put(file, 24, 4, hunks.size());
    put(file, 28, 8, static_cast<uint64_t>(hunks.size()) * hunk_bytes);
    put(file, o.version == 3 ? 76 : 44, 4, hunk_bytes);
    const size_t map_at = header;
    // Space for the map is taken before any hunk data, so the offsets recorded below are final.
    file.resize(map_at + hunks.size() * 16);
    // Fifteen letters and the closing zero fill exactly one 16-byte entry slot.
    const char cookie[16] = "EndOfListCookie";
    file.insert(file.end(), cookie, cookie + 16);
    const uint64_t meta_at = meta.empty() ? 0 : file.size();
    put(file, 36, 8, meta_at);
    const std::vector<uint8_t> m = metadata_block(meta_at, meta);
    file.insert(file.end(), m.begin(), m.end());

    std::map<std::vector<uint8_t>, uint32_t> seen;
    for (uint32_t i = 0; i < hunks.size(); ++i) {
        const std::vector<uint8_t>& h = hunks[i];
        const uint32_t crc = static_cast<uint32_t>(crc32(0, h.data(), static_cast<uInt>(h.size())));
        uint8_t type;
        uint64_t offset = 0;
        uint32_t length = 0;
        bool mini = true;
        // True when the hunk is one 8-byte pattern repeated, as an all-zero hunk is. Such a hunk
        // needs no data: the pattern itself goes into the offset field, so 01 to 08 gives
        // 0x0102030405060708.
        for (size_t b = 8; b < h.size() && mini; ++b) mini = h[b] == h[b % 8];
        // The mini test comes first below, so repeated pattern hunks stay mini and never enter
        // `seen`.
        auto it = o.copies ? seen.find(h) : seen.end();
        if (mini) {
            type = 3;
            for (int b = 0; b < 8; ++b) offset = offset << 8 | h[b];
        } else if (it != seen.end()) {
            type = 4;
            offset = it->second;
        } else {
            seen.emplace(h, i);
            const std::vector<uint8_t> packed = deflate_raw(h);
            offset = file.size();
            if (packed.size() < h.size()) {
                type = 1;
                length = static_cast<uint32_t>(packed.size());
                file.insert(file.end(), packed.begin(), packed.end());
            } else {
                type = 2;
                length = hunk_bytes;
                file.insert(file.end(), h.begin(), h.end());
            }
        }
        // The first test also avoids a modulo by zero. For 5, the hunks 4, 9, 14 and so on match.
        const bool no_crc = o.no_crc_every && i % o.no_crc_every == o.no_crc_every - 1;
        const size_t e = map_at + static_cast<size_t>(i) * 16;
        put(file, e, 8, offset);
        put(file, e + 8, 4, no_crc ? 0xDEADBEEF : crc);
        // The length is split, low 16 bits first: 0x012345 is stored as 23 45 and then 01.
        put(file, e + 12, 2, length & 0xFFFF);
        put(file, e + 14, 1, length >> 16);
        put(file, e + 15, 1, type | (no_crc ? 0x10 : 0));
    }
    return file;
}

}  // namespace

// Must agree with the header sizes and entry size in write_v34. Version 4, hunk 3 gives 108 + 48 =
// 156; the hunk count itself gives the end marker.
size_t v34_map_entry_offset(uint32_t version, uint32_t hunk) {
    return (version == 3 ? 120 : 108) + static_cast<size_t>(hunk) * 16;
}

std::vector<uint8_t> write_chd(const ChdWriterOptions& options, uint32_t hunk_bytes,
                               const std::vector<std::vector<uint8_t>>& hunks, const std::vector<ChdMeta>& meta) {
    return options.version == 5 ? write_v5(options, hunk_bytes, hunks, meta)
                                : write_v34(options, hunk_bytes, hunks, meta);
}

}  // namespace kavri::gdrom::testing
