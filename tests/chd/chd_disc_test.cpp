// CHD discs: files chdman made from the kit's GDI and CUE discs against their
// sources, and hand-written track metadata against the layout rules.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "media/boot_file.h"
#include "media/chd_disc.h"
#include "media/disc.h"
#include "test_files.h"

namespace kavri::gdrom {
namespace {

using testing::fixture;
using testing::read_file;

// One "track" line of a kit disc's manifest.txt.
struct SourceTrack {
    int number, start, count, sector_size, data, raw_mode2;
    std::string file;
    uint64_t offset;
};

struct Source {
    std::vector<SourceTrack> tracks;
    std::string boot_sha1;
};

Source read_manifest(const std::string& dir) {
    Source s;
    std::ifstream in(dir + "/manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "track") {
            SourceTrack t;
            words >> t.number >> t.start >> t.count >> t.sector_size >> t.data >> t.raw_mode2 >> t.file >> t.offset;
            t.file = dir + "/" + t.file;
            s.tracks.push_back(t);
        } else if (kind == "boot") {
            std::string name;
            words >> name >> s.boot_sha1;
        }
    }
    return s;
}

std::unique_ptr<Disc> open_ok(const std::string& path) {
    std::string error;
    auto disc = open_disc(path, error);
    EXPECT_TRUE(disc) << path << ": " << error;
    return disc;
}

struct ChdmanCase {
    const char* chd;
    const char* source;  // kit disc folder
    const char* sheet;
    // Known difference: chdman 0.251 does not carry a CUE sheet's
    // "REM HIGH-DENSITY AREA" into the CHD, so the CHD of a GD-ROM CUE is a CD
    // layout whose third track follows the second instead of starting at
    // 45000. Only that start (and so the table of contents and the boot
    // track) differs; every track's sectors are still compared.
    bool cue_without_high_density;
};

const ChdmanCase kChdmanCases[] = {
    {"gd_gdi_none.chd", "gd_gdi", "disc.gdi", false}, {"gd_gdi_cdzl.chd", "gd_gdi", "disc.gdi", false},
    {"gd_gdi_cdlz.chd", "gd_gdi", "disc.gdi", false}, {"gd_gdi_cdfl.chd", "gd_gdi", "disc.gdi", false},
    {"gd_gdi_big.chd", "gd_gdi", "disc.gdi", false},  {"gd_2048.chd", "gd_2048", "disc.gdi", false},
    {"cd_cue.chd", "cd_cue", "disc.cue", false},      {"cd_cue_big.chd", "cd_cue", "disc.cue", false},
    {"gd_cue.chd", "gd_cue", "disc.cue", true},
};

// Every sector of every track equals the source sector, sync and ECC
// included; the CHD and its sheet give the same tracks and tables of
// contents, and the same boot file.
TEST(ChdDiscFromChdman, EverySectorTocAndBootFileMatchTheSource) {
    for (const ChdmanCase& c : kChdmanCases) {
        SCOPED_TRACE(c.chd);
        const std::string dir = fixture(c.source);
        const Source src = read_manifest(dir);
        ASSERT_FALSE(src.tracks.empty());
        auto disc = open_ok(fixture(c.chd));
        auto sheet = open_ok(dir + "/" + c.sheet);
        ASSERT_TRUE(disc && sheet);
        auto* chd = dynamic_cast<ChdDisc*>(disc.get());
        ASSERT_TRUE(chd);
        ASSERT_EQ(disc->tracks.size(), src.tracks.size());

        for (size_t i = 0; i < src.tracks.size(); ++i) {
            const SourceTrack& s = src.tracks[i];
            const Track& t = disc->tracks[i];
            SCOPED_TRACE("track " + std::to_string(s.number));
            EXPECT_EQ(t.number, s.number);
            if (!(c.cue_without_high_density && s.start >= 45000)) EXPECT_EQ(t.start, s.start);
            EXPECT_EQ(t.count, s.count);
            EXPECT_EQ(t.sector_size, s.sector_size);
            EXPECT_EQ(t.data, s.data);
            EXPECT_EQ(t.raw_mode2, s.raw_mode2);

            const std::vector<uint8_t> file = read_file(s.file);
            uint8_t sector[kRawSectorBytes];
            for (int k = 0; k < s.count; ++k) {
                ASSERT_TRUE(disc->read_sector(static_cast<uint32_t>(t.start + k), sector))
                    << "LBA " << t.start + k << ": " << chd->read_error();
                const size_t at = s.offset + static_cast<size_t>(k) * s.sector_size;
                ASSERT_LE(at + s.sector_size, file.size());
                ASSERT_EQ(std::memcmp(sector, file.data() + at, s.sector_size), 0) << "LBA " << t.start + k;
            }
        }
        uint8_t sector[kRawSectorBytes];
        EXPECT_FALSE(disc->read_sector(disc->end_lba(), sector));

        // Read in LBA order, the frames run forward: each hunk is decompressed once.
        std::set<uint64_t> hunks;
        for (const ChdTrackLocation& l : chd->locations)
            for (int k = 0; k < l.count; ++k) hunks.insert((l.first_frame + k) / chd->frames_per_hunk);
        EXPECT_EQ(chd->hunk_reads, hunks.size());

        if (c.cue_without_high_density) {
            EXPECT_EQ(disc->type, kDiscTypeCd);
            continue;
        }
        EXPECT_EQ(disc->type, sheet->type);
        for (uint32_t area : {0u, 1u}) {
            Toc a{}, b{};
            disc->build_toc(area, a);
            sheet->build_toc(area, b);
            EXPECT_EQ(a, b) << "area " << area;
        }
        std::vector<uint8_t> exe;
        std::string text;
        ASSERT_TRUE(read_boot_file(*disc, exe, text)) << text;
        EXPECT_EQ(sha1_hex(exe), src.boot_sha1);
        std::vector<uint8_t> exe2;
        ASSERT_TRUE(read_boot_file(*sheet, exe2, text)) << text;
        EXPECT_EQ(exe, exe2);
    }
}

// A CHD with one hunk damaged: reads in that hunk fail with a message (and go
// on failing: nothing is served from the buffer the failed read wrote), reads
// elsewhere still give the source sectors.
TEST(ChdDiscFromChdman, DamagedHunkFailsWithAMessageAndTheRestReads) {
    std::vector<uint8_t> bytes = read_file(fixture("cd_cue.chd"));
    const uint64_t map = testing::be(bytes, 40, 8);
    const uint64_t first = testing::be(bytes, map + 4, 6);
    const uint64_t at = first + (map - first) / 2;
    bytes[at] ^= 0x41;
    const std::string path = testing::scratch("damaged.chd");
    testing::write_file(path, bytes);
    auto disc = open_ok(path);
    ASSERT_TRUE(disc);
    auto* chd = static_cast<ChdDisc*>(disc.get());
    const Source src = read_manifest(fixture("cd_cue"));

    std::set<int32_t> bad_hunks;
    int good = 0;
    uint8_t sector[kRawSectorBytes];
    uint32_t last_good = 0;
    std::vector<uint8_t> last_good_bytes;
    for (size_t i = 0; i < src.tracks.size(); ++i) {
        const SourceTrack& s = src.tracks[i];
        const std::vector<uint8_t> file = read_file(s.file);
        for (int k = 0; k < s.count; ++k) {
            const uint32_t lba = static_cast<uint32_t>(s.start + k);
            const uint8_t* want = file.data() + s.offset + static_cast<size_t>(k) * 2352;
            if (!disc->read_sector(lba, sector)) {
                EXPECT_EQ(chd->cached_hunk, -1);
                EXPECT_NE(chd->read_error().find("CHD hunk "), std::string::npos) << chd->read_error();
                const uint32_t frame = lba - chd->locations[i].start + chd->locations[i].first_frame;
                bad_hunks.insert(static_cast<int32_t>(frame / chd->frames_per_hunk));
                EXPECT_FALSE(disc->read_sector(lba, sector)) << "a second read of LBA " << lba;
                // The hunk read before the failure must be read again, not
                // taken from the buffer that the failed read overwrote.
                if (!last_good_bytes.empty()) {
                    ASSERT_TRUE(disc->read_sector(last_good, sector));
                    EXPECT_EQ(std::memcmp(sector, last_good_bytes.data(), 2352), 0) << "LBA " << last_good;
                }
                continue;
            }
            ++good;
            ASSERT_EQ(std::memcmp(sector, want, 2352), 0) << "LBA " << lba;
            last_good = lba;
            last_good_bytes.assign(want, want + 2352);
        }
    }
    EXPECT_GE(bad_hunks.size(), 1u);
    EXPECT_LE(bad_hunks.size(), 2u);  // the damaged hunk and at most a copy of it
    EXPECT_GE(good, 600 - static_cast<int>(bad_hunks.size() * chd->frames_per_hunk));
    std::remove(path.c_str());
}

struct Expected {
    int number, start, count, sector_size, data, raw_mode2;
    uint32_t first_frame;
};

// Reads the frame that make_frames.py wrote as frame `f`.
std::vector<uint8_t> frame_bytes(uint32_t f) {
    static const std::vector<uint8_t> all = read_file(fixture("frames.bin"));
    return std::vector<uint8_t>(all.begin() + f * 2448, all.begin() + (f + 1) * 2448);
}

// Hand-written metadata: where each track starts, which frame its first
// sector is, and what a read returns.
TEST(ChdDiscMetadata, TrackLayout) {
    struct Case {
        const char* chd;
        int type;
        std::vector<Expected> tracks;
    };
    const Case cases[] = {
        // Raw data 300 frames, audio 750, raw data: the third track's frames
        // start at 752 after the audio's are padded to a multiple of four.
        {"m_layout.chd", kDiscTypeCd, {{1, 0, 300, 2352, 1, 0, 0}, {2, 300, 750, 2352, 0, 0, 300}, {3, 1050, 10, 2352, 1, 0, 1052}}},
        // Listed out of order. Track 1: 2048-byte sectors and a postgap of 2.
        // Track 2: a pregap of 8 stored in the file: its start and its first
        // frame both move past it. Track 3: a pregap of 3 not stored: only its
        // start moves.
        {"m_gaps.chd", kDiscTypeCd, {{1, 0, 10, 2048, 1, 0, 0}, {2, 20, 12, 2352, 0, 0, 20}, {3, 35, 5, 2352, 1, 0, 32}}},
        // GD-ROM entries: PAD frames are stored but belong to no sector;
        // MODE2_RAW sets the raw mode-2 flag.
        {"m_chgd.chd", kDiscTypeCd, {{1, 0, 7, 2352, 1, 0, 0}, {2, 12, 8, 2352, 0, 0, 12}, {3, 20, 4, 2352, 1, 1, 20}}},
        {"m_chgt.chd", kDiscTypeCd, {{1, 0, 4, 2352, 1, 0, 0}, {2, 4, 4, 2352, 0, 0, 4}}},
        // Older entries without pregap fields; an entry of track 0 is left
        // out; words without a colon are ignored and a key given twice keeps
        // its later value.
        {"m_chtr.chd", kDiscTypeCd, {{1, 0, 8, 2336, 1, 0, 0}, {3, 8, 4, 2352, 0, 0, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chd);
        auto disc = open_ok(fixture(c.chd));
        ASSERT_TRUE(disc);
        auto* chd = static_cast<ChdDisc*>(disc.get());
        EXPECT_EQ(disc->type, c.type);
        ASSERT_EQ(disc->tracks.size(), c.tracks.size());
        ASSERT_EQ(chd->locations.size(), c.tracks.size());
        const bool keeps_audio_order = std::string(c.chd) == "m_chgt.chd";
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            const Expected& e = c.tracks[i];
            const Track& t = disc->tracks[i];
            SCOPED_TRACE("track " + std::to_string(e.number));
            EXPECT_EQ(t.number, e.number);
            EXPECT_EQ(t.start, e.start);
            EXPECT_EQ(t.count, e.count);
            EXPECT_EQ(t.sector_size, e.sector_size);
            EXPECT_EQ(t.data, e.data);
            EXPECT_EQ(t.raw_mode2, e.raw_mode2);
            EXPECT_EQ(chd->locations[i].first_frame, e.first_frame);
            // The first and the last sector of the track are the frames the
            // layout names; audio comes out with each byte pair swapped
            // (except from CHGT entries).
            for (int k : {0, e.count - 1}) {
                uint8_t sector[kRawSectorBytes];
                ASSERT_TRUE(disc->read_sector(static_cast<uint32_t>(e.start + k), sector)) << chd->read_error();
                std::vector<uint8_t> want = frame_bytes(e.first_frame + static_cast<uint32_t>(k));
                want.resize(static_cast<size_t>(e.sector_size));
                if (!e.data && !keeps_audio_order)
                    for (size_t b = 0; b + 1 < want.size(); b += 2) std::swap(want[b], want[b + 1]);
                EXPECT_EQ(std::vector<uint8_t>(sector, sector + e.sector_size), want) << "sector " << k;
            }
        }
    }
    // The gaps of m_gaps.chd (a postgap, a stored pregap, a pregap not stored)
    // and the PAD frames of m_chgd.chd lie in no track.
    for (const auto& [name, lbas] : {std::pair<const char*, std::vector<uint32_t>>{"m_gaps.chd", {10, 11, 12, 19, 32, 34, 40}},
                                     {"m_chgd.chd", {7, 11, 24}}}) {
        SCOPED_TRACE(name);
        auto disc = open_ok(fixture(name));
        ASSERT_TRUE(disc);
        for (uint32_t lba : lbas) {
            uint8_t sector[kRawSectorBytes];
            EXPECT_FALSE(disc->read_sector(lba, sector)) << "LBA " << lba;
        }
    }
}

// The raw mode-2 flag puts the user data at byte 24 of the stored sector.
TEST(ChdDiscMetadata, RawModeTwoUserData) {
    auto disc = open_ok(fixture("m_chgd.chd"));
    ASSERT_TRUE(disc);
    uint8_t user[2048];
    ASSERT_TRUE(disc->read_user_data(21, user));
    const std::vector<uint8_t> f = frame_bytes(21);
    EXPECT_EQ(std::memcmp(user, f.data() + 24, 2048), 0);
}

// Two sectors of one hunk decompress it once.
TEST(ChdDiscMetadata, OneHunkIsKept) {
    auto disc = open_ok(fixture("m_layout.chd"));
    ASSERT_TRUE(disc);
    auto* chd = static_cast<ChdDisc*>(disc.get());
    uint8_t sector[kRawSectorBytes];
    ASSERT_TRUE(disc->read_sector(0, sector));
    ASSERT_TRUE(disc->read_sector(1, sector));
    ASSERT_TRUE(disc->read_sector(3, sector));
    EXPECT_EQ(chd->hunk_reads, 1u);
    EXPECT_EQ(chd->cached_hunk, 0);
    ASSERT_TRUE(disc->read_sector(4, sector));
    ASSERT_TRUE(disc->read_sector(0, sector));
    EXPECT_EQ(chd->hunk_reads, 3u);
}

TEST(ChdDiscMetadata, RefusedImages) {
    auto layout_error = [](const char* type) {
        TrackLayout l;
        std::string e;
        layout_for_track_type(type, l, e);
        return "CHD track 1: " + e;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"no such file.chd", "chd_open: cannot open the file"},
        {"small.chd", "CHD has no CD track metadata"},
        {"m_no_tracks.chd", "CHD has no CD track metadata"},
        {"hunk2048.chd", "CHD hunk smaller than one CD frame"},
        {"hunk4096.chd", "CHD hunk size 4096 is not a whole number of 2448-byte CD frames"},
        {"m_bad_number.chd", "CHD track metadata has a bad number in FRAMES:x8"},
        {"m_huge_number.chd", "CHD track metadata has a bad number in FRAMES:4294967296"},
        {"m_unknown_type.chd", layout_error("MODE1/2352")},
        {"m_form2.chd", layout_error("MODE2_FORM2")},
        {"m_twice.chd", "CHD lists track 1 twice"},
        {"m_past_end.chd", "CHD track 2 runs past the end of the image's data"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(open_disc(fixture(name), error));
        EXPECT_EQ(error, message);
    }
    // A file that is not a CHD at all.
    const std::string path = testing::scratch("not-a-chd.chd");
    testing::write_file(path, read_file(fixture("frames.bin")));
    std::string error;
    EXPECT_FALSE(open_disc(path, error));
    EXPECT_EQ(error, "chd_open: not a CHD file");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kavri::gdrom
