#pragma once
// The project's own reader of CHD files (MAME's "compressed hunks of data"),
// enough of it for CD and GD-ROM images: versions 3, 4 and 5, opened read-only
// and without a parent; the v5 compressed and uncompressed maps and the v3/v4
// map; the codecs zlib, lzma, zstd, flac and their CD forms cdzl, cdlz, cdzs and
// cdfl. Every hunk read checks the hunk's CRC where the map keeps one, and the
// compressed v5 map is checked against its own CRC when the file is opened.
//
// Six operations: File::open, File::hunk_bytes, File::get_metadata,
// File::read_hunk, File::close (or the destructor) and error_string.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kavri::gdrom::chd {

enum class Error : int {
    none = 0,
    cannot_open,          // the file does not exist or cannot be read
    read_failed,          // a read from the file came up short
    not_a_chd,            // no "MComprHD" signature
    unsupported_version,  // versions 1 and 2 (hard disks only), or above 5
    invalid_header,       // lengths or sizes that cannot be right
    needs_parent,         // the file holds only the differences from a parent
    unsupported_codec,    // a compressor this reader does not have
    invalid_map,          // the hunk map is damaged
    invalid_metadata,     // the metadata list is damaged
    metadata_not_found,   // no entry of that tag and index
    hunk_out_of_range,    // a hunk number past the last hunk
    decompress_failed,    // the codec rejected the hunk's data
    crc_mismatch,         // the hunk decompressed, but to the wrong bytes
    not_open,             // the file was closed
};

// A fixed text for every error code.
const char* error_string(Error error);

// Four-character tag as the file stores it (big-endian).
constexpr uint32_t make_tag(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

class Codec;

class File {
public:
    // Opens `path` read-only. A file that needs a parent is refused.
    static Error open(const std::string& path, std::unique_ptr<File>& out);

    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Releases the file and the codecs; later calls fail with not_open.
    void close();

    uint32_t version() const { return version_; }
    uint32_t hunk_bytes() const { return hunk_bytes_; }
    uint32_t hunk_count() const { return hunk_count_; }
    uint64_t logical_bytes() const { return logical_bytes_; }

    // The data of the index-th metadata entry (from 0) with this tag.
    Error get_metadata(uint32_t tag, uint32_t index, std::string& data, uint8_t* flags = nullptr);

    // Decompresses hunk `hunk` into `buffer` (hunk_bytes() long). On failure
    // the buffer's contents are undefined.
    Error read_hunk(uint32_t hunk, uint8_t* buffer);

private:
    File();

    enum class Kind : uint8_t {
        codec,         // compressed with codecs_[codec]
        stored,        // stored as it is
        zeros,         // not in the file: all zero bytes
        mini,          // v3/v4: the 8-byte value repeated across the hunk
        self,          // a copy of hunk `offset`
    };
    struct Entry {
        Kind kind = Kind::zeros;
        uint8_t codec = 0;
        bool has_crc16 = false;
        bool has_crc32 = false;
        uint16_t crc16 = 0;
        uint32_t crc32 = 0;
        uint32_t length = 0;
        uint64_t offset = 0;
    };
    struct MetaEntry {
        uint32_t tag;
        uint8_t flags;
        uint32_t length;
        uint64_t data_offset;
    };

    Error read_at(uint64_t offset, void* buffer, size_t bytes);
    Error parse_header();
    Error parse_v34_map(uint32_t header_bytes);
    Error parse_v5_raw_map();
    Error parse_v5_compressed_map();
    Error parse_metadata_list();
    Error read_hunk_at_depth(uint32_t hunk, uint8_t* buffer, int depth);

    std::FILE* file_ = nullptr;
    uint64_t file_size_ = 0;
    uint32_t version_ = 0;
    uint32_t hunk_bytes_ = 0;
    uint32_t hunk_count_ = 0;
    uint32_t unit_bytes_ = 0;
    uint64_t logical_bytes_ = 0;
    uint64_t map_offset_ = 0;
    uint64_t meta_offset_ = 0;
    uint32_t compressors_[4] = {};
    std::vector<Entry> map_;
    std::vector<MetaEntry> meta_;
    std::unique_ptr<Codec> codecs_[4];
    std::vector<uint8_t> compressed_;
};

// CRC-16 as CHD files use it: polynomial 0x1021, initial value 0xFFFF, no final XOR.
uint16_t crc16(const uint8_t* data, size_t bytes);

}  // namespace kavri::gdrom::chd
