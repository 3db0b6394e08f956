// CHD versions 3 and 4 and the zstd codecs, which chdman here does not write:
// the hunks of chdman's own files re-written by the tests' writer, read back
// as discs and compared sector by sector with the GDI sheet they came from.

#include <gtest/gtest.h>

#include <cstring>

#include "chd_writer.h"
#include "media/chd/chd_file.h"
#include "media/chd_disc.h"
#include "media/disc.h"
#include "test_files.h"

namespace kavri::gdrom {
namespace {

using chd::make_tag;

// Every hunk is stored decompressed and exactly hunk_bytes long. The metadata keeps its order
// within a tag, but CHGD entries come before CHT2 ones.
struct Hunks {
    uint32_t hunk_bytes = 0;
    std::vector<std::vector<uint8_t>> hunks;
    std::vector<testing::ChdMeta> meta;
};

// The checks are EXPECT because a gtest ASSERT needs a void function. If the open fails, the
// result stays empty and the size checks in the calling test catch it.
Hunks load(const std::string& name) {
    Hunks h;
    std::unique_ptr<chd::File> f;
    EXPECT_EQ(chd::File::open(testing::fixture(name), f), chd::Error::none);
    if (!f) return h;
    h.hunk_bytes = f->hunk_bytes();
    for (uint32_t i = 0; i < f->hunk_count(); ++i) {
        std::vector<uint8_t> b(h.hunk_bytes);
        EXPECT_EQ(f->read_hunk(i, b.data()), chd::Error::none);
        h.hunks.push_back(std::move(b));
    }
    // Indexes are tried from 0 until get_metadata returns anything but none, so the error is the
    // normal way out of the inner loop.
    for (uint32_t tag : {make_tag('C', 'H', 'G', 'D'), make_tag('C', 'H', 'T', '2')}) {
        std::string text;
        for (uint32_t i = 0; f->get_metadata(tag, i, text) == chd::Error::none; ++i) h.meta.push_back({tag, text});
    }
    return h;
}

// The first argument must really be a ChdDisc, since the failure message casts it without a check.
// An ASSERT here leaves only this helper; the calling test goes on with its next step.
void expect_same_disc(Disc& disc, Disc& sheet) {
    ASSERT_EQ(disc.tracks.size(), sheet.tracks.size());
    EXPECT_EQ(disc.type, sheet.type);
    for (uint32_t area : {0u, 1u}) {
        Toc a{}, b{};
        disc.build_toc(area, a);
        sheet.build_toc(area, b);
        EXPECT_EQ(a, b);
    }
    for (const Track& t : sheet.tracks) {
        for (int k = 0; k < t.count; ++k) {
            // Both buffers have room for a raw sector, but only the track's sector_size bytes are
            // compared, so what either disc leaves beyond them does not matter.
            uint8_t a[kRawSectorBytes], b[kRawSectorBytes];
            const uint32_t lba = static_cast<uint32_t>(t.start + k);
            ASSERT_TRUE(sheet.read_sector(lba, b));
            ASSERT_TRUE(disc.read_sector(lba, a)) << "LBA " << lba << ": " << static_cast<ChdDisc&>(disc).read_error();
            ASSERT_EQ(std::memcmp(a, b, static_cast<size_t>(t.sector_size)), 0) << "LBA " << lba;
        }
    }
}

TEST(ChdVersions, RewrittenFilesReadAsTheSheet) {
    const Hunks small = load("gd_gdi_none.chd");
    const Hunks big = load("gd_gdi_big.chd");
    ASSERT_EQ(small.meta.size(), 3u);
    // 97920 is 40 frames of 2448 bytes. Being at least 65536, it makes the cdzs writer use a
    // three-byte stream length, which the small file's case is there to contrast with.
    ASSERT_EQ(big.hunk_bytes, 97920u);
    std::string error;
    auto sheet = open_disc(testing::fixture("gd_gdi/disc.gdi"), error);
    ASSERT_TRUE(sheet) << error;

    struct Case {
        const char* name;
        testing::ChdWriterOptions options;
        const Hunks* source;
    };
    testing::ChdWriterOptions v3, v4, v5zs, v5z, v5plain;
    v3.version = 3;
    v4.version = 4;
    // Entries 4, 9, 14 and so on carry a junk CRC and the no-CRC flag, so a reader that checked
    // them anyway would fail those hunks.
    v4.no_crc_every = 5;
    v5zs.v5_codec = make_tag('c', 'd', 'z', 's');
    v5z.v5_codec = make_tag('z', 's', 't', 'd');
    // Same codec as v5zs, but a repeated hunk is packed again instead of pointing at the earlier
    // one.
    v5plain = v5zs;
    v5plain.copies = false;
    const Case cases[] = {
        {"v3", v3, &small},           {"v4", v4, &small},           {"v5 cdzs", v5zs, &small},
        {"v5 cdzs large hunks", v5zs, &big}, {"v5 zstd", v5z, &small}, {"v5 cdzs without copies", v5plain, &small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testing::scratch(std::string("rewritten-") + c.name + ".chd");
        testing::write_file(path, testing::write_chd(c.options, c.source->hunk_bytes, c.source->hunks, c.source->meta));
        auto disc = open_disc(path, error);
        ASSERT_TRUE(disc) << error;
        expect_same_disc(*disc, *sheet);
        std::remove(path.c_str());
    }
}

// Damaged v3/v4 files: a wrong CRC fails the hunk alone; a parent or a map
// without its end marker fails the open.
TEST(ChdVersions, DamagedOldFiles) {
    const Hunks h = load("gd_gdi_none.chd");
    for (uint32_t version : {3u, 4u}) {
        SCOPED_TRACE(version);
        testing::ChdWriterOptions o;
        o.version = version;
        const std::vector<uint8_t> good = testing::write_chd(o, h.hunk_bytes, h.hunks, h.meta);
        const std::string path = testing::scratch("old-" + std::to_string(version) + ".chd");

        // The first deflate hunk gets a wrong CRC.
        std::vector<uint8_t> b = good;
        // The low four bits of an entry's last byte are its type, and 1 is deflate. The search has
        // no bound of its own, so the source must hold at least one such hunk.
        uint32_t hunk = 0;
        while ((b[testing::v34_map_entry_offset(version, hunk) + 15] & 0x0F) != 1) ++hunk;
        // Byte 8 is the top byte of the stored CRC. Flipping it leaves the compressed data intact,
        // so the hunk still inflates and only the check can fail.
        b[testing::v34_map_entry_offset(version, hunk) + 8] ^= 0xFF;
        testing::write_file(path, b);
        std::string error;
        auto disc = open_disc(path, error);
        ASSERT_TRUE(disc) << error;
        auto* chd = static_cast<ChdDisc*>(disc.get());
        uint8_t sector[kRawSectorBytes];
        const uint32_t lba = hunk * chd->frames_per_hunk;  // in track 1, whose frames start at 0
        // Keeps the damaged hunk and the one after it inside the first 300 frames, where LBA and
        // frame number agree. With 8 frames per hunk, for example, hunk 35 passes (280 + 16 = 296)
        // and hunk 36 does not.
        ASSERT_LT(lba + 2 * chd->frames_per_hunk, 300u);
        EXPECT_FALSE(disc->read_sector(lba, sector));
        EXPECT_EQ(chd->read_error(), "CHD hunk " + std::to_string(hunk) + ": hunk fails its CRC check");
        EXPECT_TRUE(disc->read_sector(lba + chd->frames_per_hunk, sector)) << chd->read_error();

        b = good;
        // The flags are a big-endian word at 16 to 19, so byte 19 holds bit 0. The writer leaves
        // the word zero.
        b[19] |= 1;  // needs a parent
        testing::write_file(path, b);
        EXPECT_FALSE(open_disc(path, error));
        EXPECT_EQ(error, "chd_open: CHD needs a parent file");

        b = good;
        // The index one past the last hunk addresses the end marker, whose first letter is
        // overwritten.
        b[testing::v34_map_entry_offset(version, static_cast<uint32_t>(h.hunks.size()))] = 'X';
        testing::write_file(path, b);
        EXPECT_FALSE(open_disc(path, error));
        EXPECT_EQ(error, "chd_open: damaged hunk map");
        std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace kavri::gdrom
