#pragma once
// Hunk decompressors of CHD files. One Codec per compressor slot of a file;
// each keeps its library state between hunks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kavri::gdrom::chd {

class Codec {
public:
    virtual ~Codec() = default;
    // Expands `src` into exactly `dst_bytes` bytes (the hunk size); false when
    // the data is damaged or expands to another size.
    virtual bool decompress(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes) = 0;
};

// The codec for a four-character compressor tag ("zlib", "lzma", "zstd",
// "flac", "cdzl", "cdlz", "cdzs", "cdfl"), or none for any other tag.
std::unique_ptr<Codec> make_codec(uint32_t tag, uint32_t hunk_bytes);

// Raw deflate (zlib window bits -15) of a whole buffer; kept public for the
// v3/v4 files, whose compressed hunks are deflate streams.
std::unique_ptr<Codec> make_deflate_codec();

}  // namespace kavri::gdrom::chd
