/*
 * Opens a CHD file of version 3, 4 or 5, builds one map entry per hunk and reads hunks through
 * that map. open runs the header, map and metadata parsers in that order and hands out the object
 * only if all succeed. Codecs are created before the map is parsed, because the map parsers reject
 * entries that name an empty codec slot. Offsets and lengths are checked against the file size
 * during parsing, so reading relies on the entries being valid. Reads share the file position, the
 * codecs and the compressed_ buffer, so calls on one object must not overlap.
 */
#include "media/chd/chd_file.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "media/chd/chd_codecs.h"

namespace kavri::gdrom::chd {

namespace {

// Largest hunk and hunk count accepted: far above any disc image, low enough
// that a damaged header cannot make the reader allocate without bound. A CD
// or GD-ROM image holds at most a few hundred thousand frames, so 2^20 hunks
// cover it even at one frame per hunk (2.5 GB); a header that claims more
// would otherwise cost seconds and hundreds of megabytes to open.
constexpr uint32_t kMaxHunkBytes = 16u << 20;
constexpr uint64_t kMaxHunks = 1u << 20;
// Longest chain of hunks that refer to other hunks (v3/v4 copies).
constexpr int kMaxCopyDepth = 8;

// These readers put values together byte by byte, which works at any alignment and on any host.
// They check no bounds, so the caller must have the bytes: 01 02 03 gives be24 = 0x010203.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be24(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]; }
uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | be24(p + 1); }
uint64_t be48(const uint8_t* p) { return static_cast<uint64_t>(be16(p)) << 32 | be32(p + 2); }
uint64_t be64(const uint8_t* p) { return static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4); }

// Reads a stream MSB first; reading past the end yields zeros and marks it.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t bytes) : data_(data), bytes_(bytes) {}
    // Takes up to 32 bits; a width of 0 consumes nothing and returns 0, which a map may use for a
    // field it does not need.
    uint32_t read(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) v = v << 1 | bit();
        return v;
    }
    // Looks ahead without setting overflow_, so an 8-bit look near the end is harmless when the
    // code found there is shorter. skip then counts only the bits that were really used.
    uint32_t peek(int bits) const {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) {
            const size_t p = pos_ + i;
            const uint32_t b = p / 8 < bytes_ ? (data_[p / 8] >> (7 - p % 8)) & 1 : 0;
            v = v << 1 | b;
        }
        return v;
    }
    void skip(int bits) {
        pos_ += bits;
        if (pos_ > bytes_ * 8) overflow_ = true;
    }
    bool overflow() const { return overflow_; }

private:
    uint32_t bit() {
        if (pos_ / 8 >= bytes_) {
            overflow_ = true;
            ++pos_;
            return 0;
        }
        const uint32_t b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    const uint8_t* data_;
    size_t bytes_;
    size_t pos_ = 0;
    bool overflow_ = false;
};

// The map's Huffman code: 16 symbols, codes of at most 8 bits.
class MapHuffman {
public:
    static constexpr int kSymbols = 16;
    static constexpr int kMaxBits = 8;

    // Code lengths in 4-bit fields: 1 escapes; after it 1 means the length 1
    // itself, another value v is followed by a count r: v, r + 3 times.
    bool import_lengths(BitReader& in) {
        int n = 0;
        while (n < kSymbols) {
            uint32_t len = in.read(4);
            if (len != 1) {
                lengths_[n++] = static_cast<uint8_t>(len);
                continue;
            }
            len = in.read(4);
            if (len == 1) {
                lengths_[n++] = 1;
                continue;
            }
            uint32_t repeat = in.read(4) + 3;
            // Tested before the fill, since a run past symbol 15 would write beyond lengths_.
            if (n + repeat > kSymbols) return false;
            while (repeat--) lengths_[n++] = static_cast<uint8_t>(len);
        }
        return !in.overflow() && assign_codes();
    }

    // -1 for a code that names no symbol.
    int decode(BitReader& in) const {
        // The lookup is indexed by the next 8 bits, whatever the code's real length; the low 4
        // bits of the entry say how many of them to consume.
        const uint16_t e = lookup_[in.peek(kMaxBits)];
        if (e == 0) {
            in.skip(kMaxBits);
            return -1;
        }
        in.skip(e & 0xF);
        return e >> 4;
    }

private:
    // Canonical codes, assigned from the longest length down to 1.
    bool assign_codes() {
        uint32_t histogram[kMaxBits + 1] = {};
        for (int s = 0; s < kSymbols; ++s) {
            if (lengths_[s] > kMaxBits) return false;
            ++histogram[lengths_[s]];
        }
        uint32_t start = 0;
        for (int len = kMaxBits; len > 0; --len) {
            // Two codes of one length share a parent one bit shorter. With two symbols of length 2
            // and one of length 1, the long ones get 00 and 01, and the short one starts at 1.
            const uint32_t next = (start + histogram[len]) >> 1;
            // An odd total leaves a code without a partner, as three codes of length 2 would.
            // Length 1 is exempt, which allows a table with just one code.
            if (len != 1 && next * 2 != start + histogram[len]) return false;
            histogram[len] = start;
            start = next;
        }
        std::memset(lookup_, 0, sizeof(lookup_));
        for (int s = 0; s < kSymbols; ++s) {
            const int len = lengths_[s];
            if (len == 0) continue;
            const uint32_t code = histogram[len]++;
            // Too many short codes would run past the range: a third code of length 1 would be 2.
            // Rejecting it also keeps the fill below inside lookup_.
            if (code >= (1u << len)) return false;
            // A short code owns every 8-bit pattern that begins with it, so code 01 of length 2
            // fills the entries 64 to 127. Because len is at least 1, a filled entry is never 0,
            // and decode can take 0 as "no symbol".
            const uint32_t first = code << (kMaxBits - len), last = (code + 1) << (kMaxBits - len);
            for (uint32_t i = first; i < last; ++i) lookup_[i] = static_cast<uint16_t>(s << 4 | len);
        }
        return true;
    }

    uint8_t lengths_[kSymbols] = {};
    uint16_t lookup_[1 << kMaxBits] = {};
};

// Hunk types of the compressed v5 map.
enum : uint8_t {
    // Types 0 to 3 are used directly as indexes into codecs_, so these values must not change.
    kCodec0 = 0,
    kCodec3 = 3,
    kStored = 4,
    kSelf = 5,
    kParent = 6,
    // The two repeat types occur only in the packed stream; the first pass replaces them with the
    // type they repeat.
    kRepeatShort = 7,
    kRepeatLong = 8,
    // Short forms of kSelf that store no hunk number; the second pass derives it from the last
    // reference and turns the type back into kSelf.
    kSelfSame = 9,
    kSelfNext = 10,
    kParentSelf = 11,
    kParentSame = 12,
    kParentNext = 13,
};

// Hunk types of the v3/v4 map (low 4 bits of the flags byte).
enum : uint8_t {
    kV34Compressed = 1,
    kV34Stored = 2,
    kV34Mini = 3,
    kV34Self = 4,
    kV34Parent = 5,
    kV34Secondary = 6,
};
// When this bit is set in the flags byte, the entry's CRC-32 is not checked.
constexpr uint8_t kV34NoCrc = 0x10;

}  // namespace

// CRC-16 with polynomial 0x1021, start value 0xFFFF, most significant bit first and no final XOR.
// Empty input returns 0xFFFF, which is what a map without hunks is compared with.
uint16_t crc16(const uint8_t* data, size_t bytes) {
    // Built once, on the first call; the language makes that initialization thread-safe. Entry 1
    // shifts up to 0x8000 and then becomes 0x1021.
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
        return t;
    }();
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < bytes; ++i) crc = static_cast<uint16_t>(crc << 8 ^ table[(crc >> 8) ^ data[i]]);
    return crc;
}

// The strings are literals, so the caller must not free them. The last return serves values
// outside the enumeration.
const char* error_string(Error error) {
    switch (error) {
    case Error::none: return "no error";
    case Error::cannot_open: return "cannot open the file";
    case Error::read_failed: return "read error";
    case Error::not_a_chd: return "not a CHD file";
    case Error::unsupported_version: return "unsupported CHD version";
    case Error::invalid_header: return "invalid CHD header";
    case Error::needs_parent: return "CHD needs a parent file";
    case Error::unsupported_codec: return "unsupported compression codec";
    case Error::invalid_map: return "damaged hunk map";
    case Error::invalid_metadata: return "damaged metadata list";
    case Error::metadata_not_found: return "metadata entry not found";
    case Error::hunk_out_of_range: return "hunk number out of range";
    case Error::decompress_failed: return "hunk does not decompress";
    case Error::crc_mismatch: return "hunk fails its CRC check";
    case Error::not_open: return "CHD file is closed";
    }
    return "unknown error";
}

File::File() = default;

File::~File() { close(); }

// May be called more than once. hunk_count_ keeps its value while map_ is emptied, so the file_
// test in read_hunk is what stops a read from indexing the empty map after closing.
void File::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    for (auto& c : codecs_) c.reset();
    map_.clear();
    meta_.clear();
    compressed_.clear();
}

Error File::read_at(uint64_t offset, void* buffer, size_t bytes) {
    // Written as a subtraction so that a huge offset or length from the file cannot wrap around.
    // In a 1000-byte file, 20 bytes at offset 990 fail because only 10 remain.
    if (offset > file_size_ || bytes > file_size_ - offset) return Error::read_failed;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return Error::read_failed;
    // For zero bytes fread is skipped, since the buffer may then be the null data pointer of an
    // empty vector.
    if (bytes && std::fread(buffer, 1, bytes, file_) != bytes) return Error::read_failed;
    return Error::none;
}

// `out` is emptied first and set only on success. On an early return f is destroyed, and its
// destructor closes the file.
Error File::open(const std::string& path, std::unique_ptr<File>& out) {
    out.reset();
    std::unique_ptr<File> f(new File());
    f->file_ = std::fopen(path.c_str(), "rb");
    if (!f->file_) return Error::cannot_open;
    if (fseeko(f->file_, 0, SEEK_END) != 0) return Error::read_failed;
    // This size is the limit for the range checks in all the parsers, so it has to be known before
    // the header is read.
    const off_t size = ftello(f->file_);
    if (size < 0) return Error::read_failed;
    f->file_size_ = static_cast<uint64_t>(size);
    if (Error e = f->parse_header(); e != Error::none) return e;
    if (Error e = f->parse_metadata_list(); e != Error::none) return e;
    out = std::move(f);
    return Error::none;
}

Error File::parse_header() {
    uint8_t h[124] = {};
    if (file_size_ < 16) return Error::not_a_chd;
    // The first 16 bytes hold the signature, header length and version in all three versions; the
    // layout after them depends on the version.
    if (Error e = read_at(0, h, 16); e != Error::none) return e;
    if (std::memcmp(h, "MComprHD", 8) != 0) return Error::not_a_chd;
    const uint32_t length = be32(h + 8);
    version_ = be32(h + 12);
    if (version_ < 3 || version_ > 5) return Error::unsupported_version;
    const uint32_t expected = version_ == 3 ? 120 : version_ == 4 ? 108 : 124;
    // The length must match the version exactly. The largest, 124, is the size of h, so the second
    // read cannot overrun it.
    if (length != expected) return Error::invalid_header;
    if (read_at(0, h, length) != Error::none) return Error::invalid_header;

    if (version_ == 5) {
        for (int i = 0; i < 4; ++i) compressors_[i] = be32(h + 16 + 4 * i);
        logical_bytes_ = be64(h + 32);
        map_offset_ = be64(h + 40);
        meta_offset_ = be64(h + 48);
        hunk_bytes_ = be32(h + 56);
        unit_bytes_ = be32(h + 60);
        bool parent = false;
        // Any nonzero byte in this 20-byte field means that hunks may refer to another file.
        for (int i = 0; i < 20; ++i) parent |= h[104 + i] != 0;
        if (parent) return Error::needs_parent;
        if (hunk_bytes_ == 0 || hunk_bytes_ > kMaxHunkBytes || unit_bytes_ == 0) return Error::invalid_header;
        // Rounded up so that a partly used last hunk counts: 10,000 bytes in hunks of 4096 make 3.
        // The result is limited before it is narrowed to 32 bits.
        const uint64_t hunks = (logical_bytes_ + hunk_bytes_ - 1) / hunk_bytes_;
        if (hunks > kMaxHunks) return Error::invalid_header;
        hunk_count_ = static_cast<uint32_t>(hunks);
        for (int i = 0; i < 4; ++i) {
            // A zero tag leaves the slot empty; the map parser then refuses a hunk that uses it.
            if (compressors_[i] == 0) continue;
            codecs_[i] = make_codec(compressors_[i], hunk_bytes_);
            if (!codecs_[i]) return Error::unsupported_codec;
        }
        // The first slot alone decides which map layout is read.
        return compressors_[0] == 0 ? parse_v5_raw_map() : parse_v5_compressed_map();
    }

    const uint32_t flags = be32(h + 16);
    const uint32_t compression = be32(h + 20);
    hunk_count_ = be32(h + 24);
    logical_bytes_ = be64(h + 28);
    meta_offset_ = be64(h + 36);
    // The two older versions keep the hunk size at different offsets. They have no unit size field
    // here, so the hunk size is used for both.
    hunk_bytes_ = version_ == 3 ? be32(h + 76) : be32(h + 44);
    unit_bytes_ = hunk_bytes_;
    if (flags & 1) return Error::needs_parent;
    if (hunk_bytes_ == 0 || hunk_bytes_ > kMaxHunkBytes || hunk_count_ > kMaxHunks) return Error::invalid_header;
    // Both values select the same raw deflate codec in slot 0. With 0 the slot stays empty, and
    // only uncompressed entries are accepted.
    if (compression == 1 || compression == 2) {
        codecs_[0] = make_deflate_codec();
    } else if (compression != 0) {
        return Error::unsupported_codec;
    }
    return parse_v34_map(length);
}

// The map starts right after the header, with 16 bytes per hunk and a 16-byte end mark.
Error File::parse_v34_map(uint32_t header_bytes) {
    const uint64_t map_bytes = static_cast<uint64_t>(hunk_count_) * 16;
    if (header_bytes > file_size_ || map_bytes + 16 > file_size_ - header_bytes) return Error::invalid_map;
    std::vector<uint8_t> raw(map_bytes + 16);
    if (read_at(header_bytes, raw.data(), raw.size()) != Error::none) return Error::invalid_map;
    // The mark is 15 characters long; the 16th byte compared is the literal's terminating zero.
    if (std::memcmp(raw.data() + map_bytes, "EndOfListCookie", 16) != 0) return Error::invalid_map;
    map_.resize(hunk_count_);
    for (uint32_t i = 0; i < hunk_count_; ++i) {
        const uint8_t* p = raw.data() + static_cast<size_t>(i) * 16;
        Entry& e = map_[i];
        e.offset = be64(p);
        e.crc32 = be32(p + 8);
        // The low 16 bits come first and the high 8 bits follow: bytes 12 34 01 (hex) mean
        // 0x011234, or 70,196.
        e.length = static_cast<uint32_t>(be16(p + 12)) | static_cast<uint32_t>(p[14]) << 16;
        e.has_crc32 = !(p[15] & kV34NoCrc);
        switch (p[15] & 0x0F) {
        case kV34Compressed:
            if (!codecs_[0]) return Error::invalid_map;
            e.kind = Kind::codec;
            e.codec = 0;
            break;
        case kV34Stored: e.kind = Kind::stored; break;
        // The offset field of such an entry holds eight bytes of data and not a position, so the
        // range check below leaves it out.
        case kV34Mini: e.kind = Kind::mini; break;
        case kV34Self:
            // A copy may point forward as well as back, so two hunks can refer to each other. Only
            // the depth limit in read_hunk_at_depth ends such a loop.
            if (e.offset >= hunk_count_ || e.offset == i) return Error::invalid_map;
            e.kind = Kind::self;
            break;
        case kV34Parent:
        case kV34Secondary: return Error::needs_parent;
        default: return Error::invalid_map;
        }
        // A stored hunk is read with the full hunk size whatever its entry says, so the range
        // check must use that size too.
        if (e.kind == Kind::stored && e.length != hunk_bytes_) e.length = hunk_bytes_;
        if (e.kind == Kind::codec || e.kind == Kind::stored) {
            if (e.length > hunk_bytes_ || e.offset > file_size_ || e.length > file_size_ - e.offset)
                return Error::invalid_map;
        }
    }
    return Error::none;
}

Error File::parse_v5_raw_map() {
    const uint64_t map_bytes = static_cast<uint64_t>(hunk_count_) * 4;
    if (map_offset_ > file_size_ || map_bytes > file_size_ - map_offset_) return Error::invalid_map;
    std::vector<uint8_t> raw(map_bytes);
    if (read_at(map_offset_, raw.data(), raw.size()) != Error::none) return Error::invalid_map;
    map_.resize(hunk_count_);
    for (uint32_t i = 0; i < hunk_count_; ++i) {
        // The entry counts in units of the hunk size: block 3 with 4096-byte hunks lies at 12,288.
        // Block 0 would be the file header, so it can mark a hunk of zeros that takes no space.
        // This map holds no checksums.
        const uint32_t block = be32(raw.data() + static_cast<size_t>(i) * 4);
        Entry& e = map_[i];
        if (block == 0) {
            e.kind = Kind::zeros;
            continue;
        }
        e.kind = Kind::stored;
        e.offset = static_cast<uint64_t>(block) * hunk_bytes_;
        e.length = hunk_bytes_;
        if (e.offset > file_size_ || e.length > file_size_ - e.offset) return Error::invalid_map;
    }
    return Error::none;
}

// Decodes the packed map in two passes over one bit stream: first the Huffman-coded types of all
// hunks, then the fields each type needs. Both passes use the same reader, so the second begins at
// the exact bit where the first ended.
Error File::parse_v5_compressed_map() {
    uint8_t h[16];
    // Success proves that map_offset_ + 16 lies within the file, so the subtraction in the size
    // check below cannot wrap.
    if (read_at(map_offset_, h, 16) != Error::none) return Error::invalid_map;
    const uint32_t map_bytes = be32(h);
    const uint64_t first_offset = be48(h + 4);
    const uint16_t map_crc = be16(h + 10);
    const int length_bits = h[12], self_bits = h[13], parent_bits = h[14];
    // BitReader::read returns 32 bits, so a wider field would lose its top bits.
    if (length_bits > 32 || self_bits > 32 || parent_bits > 32) return Error::invalid_map;
    // Bound the length by the file before allocating anything.
    if (map_bytes > file_size_ - map_offset_ - 16) return Error::invalid_map;
    std::vector<uint8_t> packed(map_bytes);
    if (read_at(map_offset_ + 16, packed.data(), packed.size()) != Error::none) return Error::invalid_map;

    BitReader in(packed.data(), packed.size());
    MapHuffman huffman;
    if (!huffman.import_lengths(in)) return Error::invalid_map;

    // First pass: the type of every hunk, with the repeat codes expanded.
    std::vector<uint8_t> types(hunk_count_);
    // A repeat code ahead of any other type therefore repeats codec 0.
    uint8_t last = 0;
    uint32_t repeat = 0;
    for (uint32_t i = 0; i < hunk_count_; ++i) {
        if (repeat > 0) {
            types[i] = last;
            --repeat;
            continue;
        }
        const int v = huffman.decode(in);
        if (v < 0) return Error::invalid_map;
        if (v == kRepeatShort) {
            const int n = huffman.decode(in);
            if (n < 0) return Error::invalid_map;
            types[i] = last;
            // Counts the hunks after this one: n = 0 makes a run of 3, and n = 15 a run of 18.
            repeat = 2 + static_cast<uint32_t>(n);
        } else if (v == kRepeatLong) {
            const int n = huffman.decode(in);
            const int m = huffman.decode(in);
            if (n < 0 || m < 0) return Error::invalid_map;
            types[i] = last;
            // Continues where the short form ends, with n as the high and m as the low 4 bits.
            // With n = 1 and m = 2, 36 more hunks follow, a run of 37.
            repeat = 2 + 16 + (static_cast<uint32_t>(n) << 4) + static_cast<uint32_t>(m);
        } else {
            types[i] = last = static_cast<uint8_t>(v);
        }
    }

    // Second pass: lengths, CRCs and references; then the expanded map, whose
    // CRC the header keeps.
    std::vector<uint8_t> expanded(static_cast<size_t>(hunk_count_) * 12);
    map_.resize(hunk_count_);
    // Compressed and stored hunks lie back to back, so only their lengths are needed. From 200, a
    // hunk of 1000 bytes puts the next at 1200; copies do not move the offset.
    uint64_t offset = first_offset;
    uint64_t last_self = 0;
    for (uint32_t i = 0; i < hunk_count_; ++i) {
        Entry& e = map_[i];
        uint8_t type = types[i];
        uint32_t length = 0;
        uint64_t where = 0;
        uint16_t crc = 0;
        switch (type) {
        case kCodec0:
        case kCodec0 + 1:
        case kCodec0 + 2:
        case kCodec3:
            length = in.read(length_bits);
            crc = static_cast<uint16_t>(in.read(16));
            where = offset;
            offset += length;
            // A hunk may name only a slot that parse_header has filled, which is why
            // read_hunk_at_depth can use the codec without a null test.
            if (!codecs_[type]) return Error::invalid_map;
            e.kind = Kind::codec;
            e.codec = type;
            e.has_crc16 = true;
            break;
        case kStored:
            length = hunk_bytes_;
            crc = static_cast<uint16_t>(in.read(16));
            where = offset;
            offset += length;
            e.kind = Kind::stored;
            e.has_crc16 = true;
            break;
        case kSelf:
            where = last_self = in.read(self_bits);
            e.kind = Kind::self;
            break;
        case kSelfNext:
            // Moves on from the last reference: after a copy of hunk 10, kSelfNext means 11, and a
            // kSelfSame after that means 11 again.
            ++last_self;
            [[fallthrough]];
        case kSelfSame:
            // The checksum covers the expanded map, in which copies appear only as plain kSelf.
            type = kSelf;
            where = last_self;
            e.kind = Kind::self;
            break;
        case kParent:
        case kParentSelf:
        case kParentSame:
        case kParentNext: return Error::needs_parent;
        default: return Error::invalid_map;
        }
        // Copies may refer only to earlier hunks, so a version 5 map cannot form a loop, and the
        // number fits in 32 bits.
        if (e.kind == Kind::self && where >= i) return Error::invalid_map;
        if (e.kind == Kind::codec || e.kind == Kind::stored) {
            if (length > hunk_bytes_ || where > file_size_ || length > file_size_ - where) return Error::invalid_map;
        }
        e.length = length;
        e.offset = where;
        e.crc16 = crc;
        // Twelve big-endian bytes per hunk: type, 24-bit length, 48-bit offset and CRC-16. For a
        // copy, the offset field holds the hunk number, and length and CRC are zero. Any change
        // here would make valid maps fail the checksum.
        uint8_t* x = expanded.data() + static_cast<size_t>(i) * 12;
        x[0] = type;
        x[1] = static_cast<uint8_t>(length >> 16);
        x[2] = static_cast<uint8_t>(length >> 8);
        x[3] = static_cast<uint8_t>(length);
        for (int b = 0; b < 6; ++b) x[4 + b] = static_cast<uint8_t>(where >> (40 - 8 * b));
        x[10] = static_cast<uint8_t>(crc >> 8);
        x[11] = static_cast<uint8_t>(crc);
    }
    // One test after the loop is enough: reads past the end return zeros, and the hunk count
    // limits both passes.
    if (in.overflow()) return Error::invalid_map;
    if (crc16(expanded.data(), expanded.size()) != map_crc) return Error::invalid_map;
    return Error::none;
}

// Follows a linked list of 16-byte entry headers and records only where the data lies;
// get_metadata reads the data later. An offset of 0 ends the list, so a file without metadata
// gives an empty list and no error.
Error File::parse_metadata_list() {
    std::set<uint64_t> seen;
    uint64_t at = meta_offset_;
    while (at != 0) {
        if (!seen.insert(at).second) return Error::invalid_metadata;  // the list loops
        uint8_t h[16];
        if (read_at(at, h, 16) != Error::none) return Error::invalid_metadata;
        MetaEntry m;
        m.tag = be32(h);
        m.flags = h[4];
        m.length = be24(h + 5);
        m.data_offset = at + 16;
        if (m.data_offset > file_size_ || m.length > file_size_ - m.data_offset) return Error::invalid_metadata;
        meta_.push_back(m);
        // The link is an absolute file offset and may point backwards, so increasing order cannot
        // be assumed.
        at = be64(h + 8);
    }
    return Error::none;
}

// `index` counts only the entries with this tag, in list order and from 0. `data` is left alone
// until a match is found, and `flags` may be null.
Error File::get_metadata(uint32_t tag, uint32_t index, std::string& data, uint8_t* flags) {
    if (!file_) return Error::not_open;
    for (const MetaEntry& m : meta_) {
        if (m.tag != tag) continue;
        // For index 1 the first match lowers it to 0 and is passed over; the second match is
        // returned.
        if (index-- != 0) continue;
        data.resize(m.length);
        if (read_at(m.data_offset, data.data(), m.length) != Error::none) return Error::read_failed;
        if (flags) *flags = m.flags;
        return Error::none;
    }
    return Error::metadata_not_found;
}

// The buffer must have room for hunk_bytes_ bytes. After an error its contents may be partly
// written.
Error File::read_hunk(uint32_t hunk, uint8_t* buffer) {
    if (!file_) return Error::not_open;
    return read_hunk_at_depth(hunk, buffer, 0);
}

Error File::read_hunk_at_depth(uint32_t hunk, uint8_t* buffer, int depth) {
    if (hunk >= hunk_count_) return Error::hunk_out_of_range;
    const Entry& e = map_[hunk];
    switch (e.kind) {
    case Kind::zeros: std::memset(buffer, 0, hunk_bytes_); return Error::none;
    case Kind::self:
        // At most eight references are followed; a copy found at depth 8 is reported as a damaged
        // map.
        if (depth >= kMaxCopyDepth) return Error::invalid_map;
        // The copied hunk checks its own CRC; a v3/v4 copy carries one as well.
        if (Error r = read_hunk_at_depth(static_cast<uint32_t>(e.offset), buffer, depth + 1); r != Error::none)
            return r;
        break;
    case Kind::mini: {
        uint8_t value[8];
        // Turns the number back into the byte order it had in the file.
        for (int i = 0; i < 8; ++i) value[i] = static_cast<uint8_t>(e.offset >> (56 - 8 * i));
        // The last copy is trimmed when the hunk size is not a multiple of 8: 20 bytes are filled
        // as 8, 8 and 4.
        for (uint32_t i = 0; i < hunk_bytes_; i += 8) std::memcpy(buffer + i, value, std::min<uint32_t>(8, hunk_bytes_ - i));
        break;
    }
    case Kind::stored:
        if (Error r = read_at(e.offset, buffer, hunk_bytes_); r != Error::none) return r;
        break;
    case Kind::codec:
        // The buffer is shared by all reads and keeps its capacity, so it seldom needs a new
        // allocation. Recursion does not disturb it, because a copy does not use it itself.
        compressed_.resize(e.length);
        if (Error r = read_at(e.offset, compressed_.data(), e.length); r != Error::none) return r;
        if (!codecs_[e.codec]->decompress(compressed_.data(), e.length, buffer, hunk_bytes_))
            return Error::decompress_failed;
        break;
    }
    // Both checksums cover the expanded hunk, so they also catch data that decompresses to the
    // right size with wrong contents.
    if (e.has_crc16 && crc16(buffer, hunk_bytes_) != e.crc16) return Error::crc_mismatch;
    // A copy's own CRC-32 is not compared here; its bytes were checked during the recursion,
    // against the entry they came from if that entry has a checksum.
    if (e.has_crc32 && e.kind != Kind::self &&
        static_cast<uint32_t>(crc32(0, buffer, hunk_bytes_)) != e.crc32)
        return Error::crc_mismatch;
    return Error::none;
}

}  // namespace kavri::gdrom::chd
