// The CHD reader itself, against files that chdman wrote from known bytes.

#include <gtest/gtest.h>

#include <cstring>

#include "media/chd/cd_ecc.h"
#include "media/chd/chd_file.h"
#include "test_files.h"

namespace kavri::gdrom {
namespace {

using chd::Error;
using testing::fixture;
using testing::read_file;

std::unique_ptr<chd::File> open_ok(const std::string& path) {
    std::unique_ptr<chd::File> f;
    const Error e = chd::File::open(path, f);
    EXPECT_EQ(e, Error::none) << path << ": " << chd::error_string(e);
    return f;
}

// Every hunk of a file written by `chdman createraw` from mixed.bin (1,000,000
// bytes in hunks of 8192, the last one padded with zeros), one codec set per
// file: stored, deflate, LZMA, FLAC and all three at once (with copies of
// earlier hunks and stored hunks among them).
TEST(ChdReader, PlainCodecsGiveBackTheInput) {
    std::vector<uint8_t> input = read_file(fixture("mixed.bin"));
    ASSERT_EQ(input.size(), 1000000u);
    input.resize(123 * 8192, 0);
    for (const char* name : {"raw_none", "raw_zlib", "raw_lzma", "raw_flac", "raw_zlib_lzma_flac"}) {
        SCOPED_TRACE(name);
        auto f = open_ok(fixture(std::string(name) + ".chd"));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->version(), 5u);
        ASSERT_EQ(f->hunk_bytes(), 8192u);
        ASSERT_EQ(f->hunk_count(), 123u);
        std::vector<uint8_t> hunk(8192);
        for (uint32_t h = 0; h < f->hunk_count(); ++h) {
            ASSERT_EQ(f->read_hunk(h, hunk.data()), Error::none) << "hunk " << h;
            ASSERT_EQ(std::memcmp(hunk.data(), input.data() + h * 8192, 8192), 0) << "hunk " << h;
        }
        EXPECT_EQ(f->read_hunk(123, hunk.data()), Error::hunk_out_of_range);
        f->close();
        EXPECT_EQ(f->read_hunk(0, hunk.data()), Error::not_open);
    }
}

TEST(ChdReader, MetadataByTagAndIndex) {
    auto f = open_ok(fixture("m_gaps.chd"));
    ASSERT_TRUE(f);
    std::string text;
    uint8_t flags = 0;
    ASSERT_EQ(f->get_metadata(chd::make_tag('C', 'H', 'T', '2'), 2, text, &flags), Error::none);
    EXPECT_EQ(std::string(text.c_str()),
              "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:20 PREGAP:8 PGTYPE:VAUDIO PGSUB:NONE POSTGAP:0");
    EXPECT_EQ(f->get_metadata(chd::make_tag('C', 'H', 'T', '2'), 3, text), Error::metadata_not_found);
    EXPECT_EQ(f->get_metadata(chd::make_tag('C', 'H', 'G', 'D'), 0, text), Error::metadata_not_found);
}

// Damaged or unsuitable files, each refused at open with its own code.
TEST(ChdReader, RefusedFiles) {
    const std::vector<uint8_t> good = read_file(fixture("raw_zlib.chd"));
    ASSERT_GT(good.size(), 200u);
    const uint64_t map_offset = testing::be(good, 40, 8);
    const uint64_t meta_offset = testing::be(good, 48, 8);

    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&, uint64_t map, uint64_t meta);
        Error expected;
    };
    const Case cases[] = {
        {"signature", [](std::vector<uint8_t>& b, uint64_t, uint64_t) { b[0] = 'X'; }, Error::not_a_chd},
        {"version 2", [](std::vector<uint8_t>& b, uint64_t, uint64_t) { testing::put_be(b, 12, 4, 2); },
         Error::unsupported_version},
        {"version 6", [](std::vector<uint8_t>& b, uint64_t, uint64_t) { testing::put_be(b, 12, 4, 6); },
         Error::unsupported_version},
        {"header length", [](std::vector<uint8_t>& b, uint64_t, uint64_t) { testing::put_be(b, 8, 4, 100); },
         Error::invalid_header},
        {"parent", [](std::vector<uint8_t>& b, uint64_t, uint64_t) { b[110] = 0x5A; }, Error::needs_parent},
        {"zero hunk size", [](std::vector<uint8_t>& b, uint64_t, uint64_t) { testing::put_be(b, 56, 4, 0); },
         Error::invalid_header},
        {"huge hunk size",
         [](std::vector<uint8_t>& b, uint64_t, uint64_t) { testing::put_be(b, 56, 4, 0x80000000u); },
         Error::invalid_header},
        // More hunks than any disc needs, even at one frame per hunk: a
        // small file could otherwise make the reader expand a map of millions.
        {"too many hunks",
         [](std::vector<uint8_t>& b, uint64_t, uint64_t) {
             testing::put_be(b, 32, 8, (uint64_t{1} << 20) * testing::be(b, 56, 4) + 1);
         },
         Error::invalid_header},
        {"unknown codec", [](std::vector<uint8_t>& b, uint64_t, uint64_t) { std::memcpy(&b[20], "abcd", 4); },
         Error::unsupported_codec},
        {"map CRC", [](std::vector<uint8_t>& b, uint64_t map, uint64_t) { b[map + 10] ^= 0x01; },
         Error::invalid_map},
        {"map stream", [](std::vector<uint8_t>& b, uint64_t map, uint64_t) { b[map + 16 + 20] ^= 0x10; },
         Error::invalid_map},
        {"map length past the end",
         [](std::vector<uint8_t>& b, uint64_t map, uint64_t) { testing::put_be(b, map, 4, 0x7FFFFFFF); },
         Error::invalid_map},
        {"metadata loop",
         [](std::vector<uint8_t>& b, uint64_t, uint64_t meta) { testing::put_be(b, meta + 8, 8, meta); },
         Error::invalid_metadata},
        {"metadata past the end",
         [](std::vector<uint8_t>& b, uint64_t, uint64_t meta) { testing::put_be(b, meta + 5, 3, 0xFFFFFF); },
         Error::invalid_metadata},
        {"truncated", [](std::vector<uint8_t>& b, uint64_t, uint64_t) { b.resize(100); }, Error::invalid_header},
    };
    // raw_zlib.chd has no metadata: give the metadata cases an entry to damage.
    const std::vector<uint8_t> with_meta = read_file(fixture("m_gaps.chd"));
    const uint64_t meta2 = testing::be(with_meta, 48, 8);
    ASSERT_NE(meta2, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool on_meta = std::strncmp(c.name, "metadata", 8) == 0;
        std::vector<uint8_t> bytes = on_meta ? with_meta : good;
        c.damage(bytes, map_offset, on_meta ? meta2 : meta_offset);
        const std::string path = testing::scratch(std::string("refused-") + c.name + ".chd");
        testing::write_file(path, bytes);
        std::unique_ptr<chd::File> f;
        EXPECT_EQ(chd::File::open(path, f), c.expected) << chd::error_string(chd::File::open(path, f));
        EXPECT_FALSE(f);
        std::remove(path.c_str());
    }
    std::unique_ptr<chd::File> f;
    EXPECT_EQ(chd::File::open(fixture("no such file.chd"), f), Error::cannot_open);
    EXPECT_EQ(chd::File::open(fixture("raw_huff.chd"), f), Error::unsupported_codec);
    EXPECT_STREQ(chd::error_string(Error::crc_mismatch), "hunk fails its CRC check");
}

// A hunk whose data is damaged fails its own read; the other hunks still read.
TEST(ChdReader, DamagedHunkFailsAlone) {
    std::vector<uint8_t> bytes = read_file(fixture("raw_lzma.chd"));
    const std::vector<uint8_t> input = read_file(fixture("mixed.bin"));
    const uint64_t map = testing::be(bytes, 40, 8);
    const uint64_t first = testing::be(bytes, map + 4, 6);
    bytes[first + 3] ^= 0x20;  // inside hunk 0's compressed data
    const std::string path = testing::scratch("damaged-hunk.chd");
    testing::write_file(path, bytes);
    auto f = open_ok(path);
    ASSERT_TRUE(f);
    std::vector<uint8_t> hunk(8192);
    const Error e = f->read_hunk(0, hunk.data());
    EXPECT_TRUE(e == Error::crc_mismatch || e == Error::decompress_failed) << chd::error_string(e);
    int bad = 0;
    for (uint32_t h = 1; h < 122; ++h) {
        if (f->read_hunk(h, hunk.data()) != Error::none) {
            ++bad;  // only copies of hunk 0 may fail with it
            continue;
        }
        ASSERT_EQ(std::memcmp(hunk.data(), input.data() + h * 8192, 8192), 0) << "hunk " << h;
    }
    EXPECT_LT(bad, 3);
    std::remove(path.c_str());
}

// CRC-16 with polynomial 0x1021, initial 0xFFFF: the check value of "123456789".
TEST(ChdReader, Crc16CheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(chd::crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x29B1);
}

// Sync and parity rebuilt over the kit's raw mode-1 and mode-2 (form 1)
// sectors, written by the kit's own encoder, give the sectors back.
TEST(ChdReader, SyncAndParityRebuiltFromHeaderAndData) {
    for (const char* name : {"gd_gdi/track03.bin", "cd_cue/track02.bin"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> track = read_file(fixture(name));
        ASSERT_GE(track.size(), 2352u * 100);
        for (size_t s = 0; s < track.size() / 2352; ++s) {
            const uint8_t* original = track.data() + s * 2352;
            uint8_t sector[2352];
            std::memcpy(sector, original, 2352);
            std::memset(sector, 0, 12);
            std::memset(sector + 2076, 0xA5, 2352 - 2076);
            chd::restore_sync_and_ecc(sector);
            ASSERT_EQ(std::memcmp(sector, original, 2352), 0) << "sector " << s;
        }
    }
}

}  // namespace
}  // namespace kavri::gdrom
