/*
 * Turns a compressor tag into a decoder object that expands one hunk per call through zlib,
 * liblzma, zstd or libFLAC. The plain codecs write straight into the caller's buffer, while the CD
 * codecs first decode sectors and subcode into their own buffers and then weave the two into
 * frames. Library contexts and scratch buffers live as long as the object, and each call starts
 * the decoder afresh, so hunks can be read in any order. For the same reason one object can serve
 * only one call at a time. A call succeeds only when the output is filled to the exact size asked
 * for.
 */
#include "media/chd/chd_codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "media/chd/cd_ecc.h"
#include "media/chd/chd_file.h"

namespace kavri::gdrom::chd {

namespace {

constexpr uint32_t kFrameBytes = 2448;
constexpr uint32_t kSectorBytes = 2352;
constexpr uint32_t kSubcodeBytes = 96;

// ---------------------------------------------------------------- deflate

class DeflateCodec final : public Codec {
public:
    // Negative window bits tell zlib to expect raw deflate, with no zlib header and no Adler-32
    // trailer, so damage that still decodes has to be caught by the hunk's own CRC.
    DeflateCodec() { ok_ = inflateInit2(&stream_, -15) == Z_OK; }
    ~DeflateCodec() override {
        if (ok_) inflateEnd(&stream_);
    }
    bool decompress(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes) override {
        // inflateReset rewinds the stream but keeps the allocated window, which makes it cheap to
        // reuse the object for every hunk.
        if (!ok_ || inflateReset(&stream_) != Z_OK) return false;
        stream_.next_in = const_cast<Bytef*>(src);
        stream_.avail_in = static_cast<uInt>(src_bytes);
        stream_.next_out = dst;
        stream_.avail_out = static_cast<uInt>(dst_bytes);
        const int r = inflate(&stream_, Z_FINISH);
        // Z_OK and Z_BUF_ERROR are let through because inflate can fill the output before it has
        // seen the end-of-block code. The byte count below then decides: a stream cut short also
        // gives Z_BUF_ERROR, but leaves total_out too small.
        if (r != Z_STREAM_END && r != Z_OK && r != Z_BUF_ERROR) return false;
        return stream_.total_out == dst_bytes;
    }

private:
    z_stream stream_{};
    bool ok_ = false;
};

// ---------------------------------------------------------------- LZMA

// Raw LZMA1 (lc 3, lp 0, pb 2), no header and no end marker: decoding stops
// when the output is full.
class LzmaCodec final : public Codec {
public:
    // liblzma rejects dictionaries below LZMA_DICT_SIZE_MIN (4096 bytes), so tiny hunks are raised
    // to it. A larger dictionary than the data needs does no harm to decoding.
    explicit LzmaCodec(uint32_t hunk_bytes) : dict_bytes_(std::max<uint32_t>(hunk_bytes, LZMA_DICT_SIZE_MIN)) {}
    ~LzmaCodec() override { lzma_end(&stream_); }
    bool decompress(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes) override {
        lzma_options_lzma options{};
        options.dict_size = dict_bytes_;
        options.lc = 3;
        options.lp = 0;
        options.pb = 2;
        // The filter list must end with LZMA_VLI_UNKNOWN. It points at the local options, which is
        // enough because the decoder is set up within this call.
        const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        // Raw LZMA carries none of its parameters, so the decoder is set up again for each hunk.
        // Calling this on a stream already in use is allowed and lets liblzma reuse its memory;
        // lzma_end in the destructor frees it.
        if (lzma_raw_decoder(&stream_, filters) != LZMA_OK) return false;
        stream_.next_in = src;
        stream_.avail_in = src_bytes;
        stream_.next_out = dst;
        stream_.avail_out = dst_bytes;
        while (stream_.avail_out > 0) {
            const lzma_ret r = lzma_code(&stream_, LZMA_RUN);
            if (r == LZMA_STREAM_END) break;
            if (r != LZMA_OK) return false;
            if (stream_.avail_in == 0 && stream_.avail_out > 0) {
                // All input taken: one more call lets the decoder drain.
                const lzma_ret f = lzma_code(&stream_, LZMA_FINISH);
                if (f != LZMA_OK && f != LZMA_STREAM_END) return false;
                break;
            }
        }
        // Without an end marker the filled output is the only sign of success; input left over is
        // not treated as an error.
        return stream_.avail_out == 0;
    }

private:
    uint32_t dict_bytes_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

// ---------------------------------------------------------------- Zstandard

class ZstdCodec final : public Codec {
public:
    ZstdCodec() : ctx_(ZSTD_createDCtx()) {}
    ~ZstdCodec() override { ZSTD_freeDCtx(ctx_); }
    bool decompress(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes) override {
        if (!ctx_) return false;
        const size_t r = ZSTD_decompressDCtx(ctx_, dst, dst_bytes, src, src_bytes);
        // The result is either a size or an error code packed into the same size_t, so it has to
        // pass ZSTD_isError before it means a byte count.
        return !ZSTD_isError(r) && r == dst_bytes;
    }

private:
    ZSTD_DCtx* ctx_;
};

// ---------------------------------------------------------------- FLAC

// Block size the writer picks for a buffer of `bytes` (16-bit stereo samples):
// a quarter of the bytes, halved until it is at most 2048.
uint32_t flac_block_size(uint32_t bytes) {
    // One stereo sample takes 4 bytes. For 8 CD sectors, 18,816 bytes give 4704 samples, which is
    // halved to 2352 and then to 1176.
    uint32_t b = bytes / 4;
    while (b > 2048) b /= 2;
    return b;
}

// FLAC frames without a stream header of their own. The decoder is given a
// synthesized "fLaC" + STREAMINFO (44,100 Hz, 2 channels, 16 bits) in front of
// them; each frame carries its own block size.
class FlacStream {
public:
    FlacStream() : decoder_(FLAC__stream_decoder_new()) {}
    ~FlacStream() {
        if (decoder_) FLAC__stream_decoder_delete(decoder_);
    }
    // The decoder is an owned raw pointer and libFLAC holds `this` as client data during a decode,
    // so a copy would delete the decoder twice.
    FlacStream(const FlacStream&) = delete;
    FlacStream& operator=(const FlacStream&) = delete;

    // Decodes exactly dst_bytes / 4 stereo samples into dst, each 16-bit value
    // big-endian or little-endian, and returns in `consumed` how many bytes of
    // `src` the frames took.
    bool decode(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes, bool big_endian,
                uint32_t block_size, size_t& consumed) {
        if (!decoder_) return false;
        make_header(block_size);
        src_ = src;
        src_bytes_ = src_bytes;
        pos_ = 0;
        dst_ = dst;
        dst_samples_ = dst_bytes / 4;
        done_samples_ = 0;
        big_endian_ = big_endian;
        failed_ = false;
        // There is no seek, length or end-of-file callback, since the data is read once from front
        // to back. The tell callback is required all the same: without it the decode position
        // asked for below is not available.
        if (FLAC__stream_decoder_init_stream(decoder_, &FlacStream::read_cb, nullptr, &FlacStream::tell_cb, nullptr,
                                             nullptr, &FlacStream::write_cb, nullptr, &FlacStream::error_cb,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        bool ok = FLAC__stream_decoder_process_until_end_of_metadata(decoder_);
        // Each pass handles one frame, and write_cb moves done_samples_ forward. The loop stops on
        // the sample count, not at the end of input, because in "cdfl" hunks deflate data follows
        // the last frame.
        while (ok && !failed_ && done_samples_ < dst_samples_) {
            if (!FLAC__stream_decoder_process_single(decoder_)) {
                ok = false;
                break;
            }
            const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
        }
        FLAC__uint64 position = 0;
        // The decoder reads ahead, so pos_ can lie far beyond the last frame. The decode position
        // leaves out the bytes that are buffered but unused; taking off the 42 header bytes turns
        // it into an offset in src. A position of 5042 means 5000 bytes consumed.
        if (ok && !failed_ && done_samples_ == dst_samples_ &&
            FLAC__stream_decoder_get_decode_position(decoder_, &position) && position >= sizeof(header_) &&
            position - sizeof(header_) <= src_bytes) {
            consumed = static_cast<size_t>(position - sizeof(header_));
        } else {
            ok = false;
        }
        // Finishing returns the decoder to its uninitialized state, which the next init_stream
        // call demands. It has to come after the position query.
        FLAC__stream_decoder_finish(decoder_);
        return ok && !failed_;
    }

private:
    // Writes 4 bytes of marker, 4 of block header and 34 of STREAMINFO, 42 in all, which is the
    // size of header_. The minimum and maximum block size get the same value.
    void make_header(uint32_t block_size) {
        uint8_t* h = header_;
        std::memcpy(h, "fLaC", 4);
        h[4] = 0x80;  // last metadata block, STREAMINFO
        h[5] = 0x00;
        h[6] = 0x00;
        h[7] = 0x22;  // 34 bytes
        h[8] = static_cast<uint8_t>(block_size >> 8);
        h[9] = static_cast<uint8_t>(block_size);
        h[10] = static_cast<uint8_t>(block_size >> 8);
        h[11] = static_cast<uint8_t>(block_size);
        std::memset(h + 12, 0, 6);  // frame sizes unknown
        // 20 bits sample rate, 3 bits channels - 1, 5 bits bits - 1, 36 bits samples (0: unknown).
        const uint32_t rate = 44100;
        // The rate 44,100 is 0xAC44, so the fields pack into the bytes 0A C4 42 F0: 20 bits of
        // rate, then 001 for two channels and 01111 for 16 bits, then four zero bits that begin
        // the sample count.
        h[18] = static_cast<uint8_t>(rate >> 12);
        h[19] = static_cast<uint8_t>(rate >> 4);
        h[20] = static_cast<uint8_t>(((rate & 0xF) << 4) | ((2 - 1) << 1) | ((16 - 1) >> 4));
        h[21] = static_cast<uint8_t>(((16 - 1) & 0xF) << 4);
        std::memset(h + 22, 0, 4 + 16);  // total samples, MD5
    }

    // Presents header_ and src_ as one continuous stream without copying them together. A first
    // request for 100 bytes gets the 42 header bytes and then 58 bytes of src; the loop runs at
    // most twice.
    static FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                 void* client) {
        auto* self = static_cast<FlacStream*>(client);
        const size_t total = sizeof(self->header_) + self->src_bytes_;
        if (self->pos_ >= total) {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        size_t n = std::min(*bytes, total - self->pos_);
        size_t done = 0;
        while (done < n) {
            const size_t p = self->pos_ + done;
            if (p < sizeof(self->header_)) {
                const size_t k = std::min(n - done, sizeof(self->header_) - p);
                std::memcpy(buffer + done, self->header_ + p, k);
                done += k;
            } else {
                std::memcpy(buffer + done, self->src_ + (p - sizeof(self->header_)), n - done);
                done = n;
            }
        }
        self->pos_ += n;
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    // Reports the bytes handed out so far, header included; libFLAC subtracts what it still holds
    // in its buffer.
    static FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
        *offset = static_cast<FlacStream*>(client)->pos_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* client) {
        auto* self = static_cast<FlacStream*>(client);
        const uint32_t n = frame->header.blocksize;
        // Rejects a frame before anything is written if it has another format or more samples than
        // there is room for. done_samples_ never exceeds dst_samples_, so the subtraction cannot
        // wrap.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
            n > self->dst_samples_ - self->done_samples_) {
            self->failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        uint8_t* out = self->dst_ + self->done_samples_ * 4;
        for (uint32_t i = 0; i < n; ++i) {
            for (int c = 0; c < 2; ++c) {
                // The cast keeps the low 16 bits in two's complement form, so -2 becomes 0xFFFE,
                // stored as FF FE or FE FF.
                const uint16_t v = static_cast<uint16_t>(buffer[c][i]);
                if (self->big_endian_) {
                    out[0] = static_cast<uint8_t>(v >> 8);
                    out[1] = static_cast<uint8_t>(v);
                } else {
                    out[0] = static_cast<uint8_t>(v);
                    out[1] = static_cast<uint8_t>(v >> 8);
                }
                out += 2;
            }
        }
        self->done_samples_ += n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // libFLAC may resynchronize after an error and go on decoding; the flag makes the whole hunk
    // fail anyway.
    static void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
        static_cast<FlacStream*>(client)->failed_ = true;
    }

    FLAC__StreamDecoder* decoder_;
    uint8_t header_[42] = {};
    const uint8_t* src_ = nullptr;
    size_t src_bytes_ = 0;
    size_t pos_ = 0;
    uint8_t* dst_ = nullptr;
    size_t dst_samples_ = 0;
    size_t done_samples_ = 0;
    bool big_endian_ = true;
    bool failed_ = false;
};

// Plain "flac": one byte 'L' or 'B' telling the byte order of the samples,
// then the FLAC frames of the whole hunk.
class FlacCodec final : public Codec {
public:
    bool decompress(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes) override {
        // The length test comes first so that src[0] exists. The output must hold whole 4-byte
        // stereo samples.
        if (src_bytes < 1 || (src[0] != 'L' && src[0] != 'B') || dst_bytes % 4 != 0) return false;
        size_t consumed = 0;
        return flac_.decode(src + 1, src_bytes - 1, dst, dst_bytes, src[0] == 'B',
                            flac_block_size(static_cast<uint32_t>(dst_bytes)), consumed);
    }

private:
    FlacStream flac_;
};

// ---------------------------------------------------------------- CD codecs

// Rebuilds frames (2352 bytes of sector, 96 of subcode) from the two streams.
void interleave(const uint8_t* sectors, const uint8_t* subcode, uint32_t frames, uint8_t* dst) {
    for (uint32_t f = 0; f < frames; ++f) {
        std::memcpy(dst + f * kFrameBytes, sectors + f * kSectorBytes, kSectorBytes);
        std::memcpy(dst + f * kFrameBytes + kSectorBytes, subcode + f * kSubcodeBytes, kSubcodeBytes);
    }
}

// cdzl, cdlz, cdzs: an ECC bitmap of (frames + 7) / 8 bytes, the length of the
// compressed sector stream (2 bytes, 3 for hunks of 65,536 bytes or more), the
// sector stream, then the subcode stream.
class CdCodec final : public Codec {
public:
    // Members are initialized in the order they are declared, so frames_ must stay ahead of the
    // two buffers whose sizes use it.
    CdCodec(std::unique_ptr<Codec> sectors, std::unique_ptr<Codec> subcode, uint32_t hunk_bytes)
        : sectors_(std::move(sectors)), subcode_(std::move(subcode)), frames_(hunk_bytes / kFrameBytes),
          sector_buf_(static_cast<size_t>(frames_) * kSectorBytes),
          subcode_buf_(static_cast<size_t>(frames_) * kSubcodeBytes), wide_(hunk_bytes >= 65536) {}

    bool decompress(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes) override {
        // A hunk size that is not a multiple of 2448 fails here: 20,000 bytes give 8 frames, which
        // make up only 19,584.
        if (frames_ == 0 || dst_bytes != static_cast<size_t>(frames_) * kFrameBytes) return false;
        // With 8 frames the bitmap takes 1 byte and the length 2, so the header is 3 bytes. Length
        // bytes 12 34 (hex) mean 4660, and the subcode stream then starts at offset 4663.
        const size_t ecc_bytes = (frames_ + 7) / 8;
        const size_t header = ecc_bytes + (wide_ ? 3 : 2);
        if (src_bytes < header) return false;
        size_t base_len = static_cast<size_t>(src[ecc_bytes]) << 8 | src[ecc_bytes + 1];
        if (wide_) base_len = base_len << 8 | src[ecc_bytes + 2];
        // src_bytes is known to be at least the header size, so the subtraction cannot wrap; the
        // check also keeps the subcode length below from going negative.
        if (base_len > src_bytes - header) return false;
        if (!sectors_->decompress(src + header, base_len, sector_buf_.data(), sector_buf_.size())) return false;
        if (!subcode_->decompress(src + header + base_len, src_bytes - header - base_len, subcode_buf_.data(),
                                  subcode_buf_.size()))
            return false;
        interleave(sector_buf_.data(), subcode_buf_.data(), frames_, dst);
        // Bit f % 8 of byte f / 8 belongs to frame f, so frame 10 is bit 2 of byte 1. This must
        // follow interleave, which would overwrite the rebuilt bytes.
        for (uint32_t f = 0; f < frames_; ++f)
            if (src[f / 8] & (1u << (f % 8))) restore_sync_and_ecc(dst + f * kFrameBytes);
        return true;
    }

private:
    std::unique_ptr<Codec> sectors_, subcode_;
    uint32_t frames_;
    std::vector<uint8_t> sector_buf_, subcode_buf_;
    bool wide_;
};

// cdfl: the sectors as FLAC (big-endian samples, no ECC bitmap, no length),
// then the subcode as raw deflate from where the FLAC frames end.
class CdFlacCodec final : public Codec {
public:
    explicit CdFlacCodec(uint32_t hunk_bytes)
        : frames_(hunk_bytes / kFrameBytes), sector_buf_(static_cast<size_t>(frames_) * kSectorBytes),
          subcode_buf_(static_cast<size_t>(frames_) * kSubcodeBytes) {}

    bool decompress(const uint8_t* src, size_t src_bytes, uint8_t* dst, size_t dst_bytes) override {
        if (frames_ == 0 || dst_bytes != static_cast<size_t>(frames_) * kFrameBytes) return false;
        size_t consumed = 0;
        if (!flac_.decode(src, src_bytes, sector_buf_.data(), sector_buf_.size(), true,
                          flac_block_size(static_cast<uint32_t>(sector_buf_.size())), consumed))
            return false;
        // The subcode has no stored position; it is found only through the byte count the FLAC
        // decoder reports.
        if (!subcode_.decompress(src + consumed, src_bytes - consumed, subcode_buf_.data(), subcode_buf_.size()))
            return false;
        interleave(sector_buf_.data(), subcode_buf_.data(), frames_, dst);
        return true;
    }

private:
    uint32_t frames_;
    std::vector<uint8_t> sector_buf_, subcode_buf_;
    FlacStream flac_;
    DeflateCodec subcode_;
};

}  // namespace

std::unique_ptr<Codec> make_deflate_codec() { return std::make_unique<DeflateCodec>(); }

std::unique_ptr<Codec> make_codec(uint32_t tag, uint32_t hunk_bytes) {
    // Size of the sector data alone, used as the LZMA dictionary size for "cdlz", whose sector
    // stream holds no subcode. A 19,584-byte hunk gives 8 * 2352 = 18,816.
    const uint32_t frame_part = static_cast<uint32_t>(static_cast<uint64_t>(hunk_bytes / kFrameBytes) * kSectorBytes);
    switch (tag) {
    case make_tag('z', 'l', 'i', 'b'): return std::make_unique<DeflateCodec>();
    case make_tag('l', 'z', 'm', 'a'): return std::make_unique<LzmaCodec>(hunk_bytes);
    case make_tag('z', 's', 't', 'd'): return std::make_unique<ZstdCodec>();
    case make_tag('f', 'l', 'a', 'c'): return std::make_unique<FlacCodec>();
    case make_tag('c', 'd', 'z', 'l'):
        return std::make_unique<CdCodec>(std::make_unique<DeflateCodec>(), std::make_unique<DeflateCodec>(),
                                         hunk_bytes);
    case make_tag('c', 'd', 'l', 'z'):
        return std::make_unique<CdCodec>(std::make_unique<LzmaCodec>(frame_part), std::make_unique<DeflateCodec>(),
                                         hunk_bytes);
    case make_tag('c', 'd', 'z', 's'):
        return std::make_unique<CdCodec>(std::make_unique<ZstdCodec>(), std::make_unique<ZstdCodec>(), hunk_bytes);
    case make_tag('c', 'd', 'f', 'l'): return std::make_unique<CdFlacCodec>(hunk_bytes);
    // An unknown tag gives a null pointer, which the caller must test before storing the codec for
    // use.
    default: return nullptr;
    }
}

}  // namespace kavri::gdrom::chd
