// CDI discs written by the tests' own writer: versions, sessions, the
// descriptor's optional fields, and the refusals; iat (an ISO extractor of
// other authors) as a check that the writer's images hold the ISO where other
// tools look for it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cdi_writer.h"
#include "media/boot_file.h"
#include "media/cdi_disc.h"
#include "media/disc.h"
#include "test_files.h"

namespace kavri::gdrom {
namespace {

using testing::CdiSpec;
using testing::CdiTrackSpec;

CdiTrackSpec track(uint32_t mode, uint32_t layout, uint32_t start, uint32_t length, uint32_t pregap = 0) {
    CdiTrackSpec t;
    t.mode = mode;
    t.layout = layout;
    t.start = start;
    t.length = length;
    t.pregap = pregap;
    return t;
}

std::string write_image(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testing::scratch(name + ".cdi");
    testing::write_file(path, bytes);
    return path;
}

struct Placed {
    int start, count, sector_size, data, raw_mode2;
    int source;  // index of the track in descriptor order, -1 for a placeholder
};

// Images of each version and session shape, with every optional descriptor
// field: the tracks as arranged (two low-density tracks, then the last
// session), and the first and last sector of each read from where the
// descriptor put it.
TEST(CdiDisc, VersionsSessionsAndDescriptorFields) {
    struct Case {
        const char* name;
        CdiSpec spec;
        std::vector<Placed> expected;
    };
    auto spec = [](uint32_t version, std::vector<std::vector<CdiTrackSpec>> sessions) {
        CdiSpec s;
        s.version = version;
        s.sessions = std::move(sessions);
        return s;
    };
    CdiTrackSpec odd = track(1, 0, 200, 9);
    odd.extra_word = true;
    odd.flag_word = true;
    odd.long_tail = true;
    odd.name = std::string(200, 'n');
    CdiTrackSpec odd4 = odd;
    odd4.long_tail = false;

    std::vector<Case> cases = {
        // One session: an audio and a data placeholder, both empty at LBA 0.
        {"v4 single", spec(0x80000004, {{track(1, 0, 0, 20)}}),
         {{0, 0, 2352, 0, 0, -1}, {0, 0, 2352, 1, 0, -1}, {0, 20, 2048, 1, 0, 0}}},
        // Audio, then raw mode-2 data after a stored pregap of 150 sectors.
        {"v5 two sessions", spec(0x80000005, {{track(0, 2, 0, 30)}, {track(2, 2, 11702, 40, 150)}}),
         {{0, 30, 2352, 0, 0, 0}, {30, 0, 2352, 1, 0, -1}, {11702, 40, 2352, 1, 1, 1}}},
        {"v6 three sessions", spec(0x80000006, {{track(0, 2, 0, 5)}, {track(0, 2, 5, 6)}, {track(2, 1, 45000, 7, 2)}}),
         {{0, 5, 2352, 0, 0, 0}, {5, 6, 2352, 0, 0, 1}, {45000, 7, 2336, 1, 1, 2}}},
        // A first session of three tracks keeps its first two.
        {"v5 three in the first session",
         spec(0x80000005, {{track(1, 2, 0, 4), track(0, 2, 4, 5), track(0, 2, 9, 6)}, {track(1, 0, 100, 8), track(0, 2, 108, 3)}}),
         {{0, 4, 2352, 1, 0, 0}, {4, 5, 2352, 0, 0, 1}, {100, 8, 2048, 1, 0, 3}, {108, 3, 2352, 0, 0, 4}}},
        // A session without tracks only has its trailer.
        {"v6 empty session", spec(0x80000006, {{}, {track(1, 0, 0, 3)}}),
         {{0, 0, 2352, 0, 0, -1}, {0, 0, 2352, 1, 0, -1}, {0, 3, 2048, 1, 0, 0}}},
        {"v5 optional fields", spec(0x80000005, {{odd}}),
         {{0, 0, 2352, 0, 0, -1}, {0, 0, 2352, 1, 0, -1}, {200, 9, 2048, 1, 0, 0}}},
        {"v6 optional fields", spec(0x80000006, {{track(0, 2, 0, 2)}, {odd}}),
         {{0, 2, 2352, 0, 0, 0}, {2, 0, 2352, 1, 0, -1}, {200, 9, 2048, 1, 0, 1}}},
        {"v4 optional fields", spec(0x80000004, {{odd4}}),
         {{0, 0, 2352, 0, 0, -1}, {0, 0, 2352, 1, 0, -1}, {200, 9, 2048, 1, 0, 0}}},
    };
    // A table far from the start, and one whose trailer word is 0x1000 (v6
    // counts back from the end of the file: the table starts 4096 bytes
    // before it).
    cases[2].spec.padding_before_table = 4096;
    {
        CdiSpec& s = cases[4].spec;
        const size_t table_bytes = testing::write_cdi(s).size() - testing::cdi_table_offset(testing::write_cdi(s));
        s.padding_after_table = 0x1000 - table_bytes;
        const std::vector<uint8_t> image = testing::write_cdi(s);
        ASSERT_EQ(image[image.size() - 4] | image[image.size() - 3] << 8, 0x1000);
        ASSERT_EQ(image[image.size() - 2] | image[image.size() - 1], 0);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_image(c.name, testing::write_cdi(c.spec));
        std::string error;
        auto disc = open_disc(path, error);
        ASSERT_TRUE(disc) << error;
        EXPECT_EQ(disc->type, kDiscTypeGdrom);
        ASSERT_EQ(disc->tracks.size(), c.expected.size());
        std::vector<CdiTrackSpec> flat;
        for (const auto& s : c.spec.sessions) flat.insert(flat.end(), s.begin(), s.end());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const Placed& e = c.expected[i];
            const Track& t = disc->tracks[i];
            SCOPED_TRACE("track " + std::to_string(i + 1));
            EXPECT_EQ(t.number, static_cast<int>(i + 1));
            EXPECT_EQ(t.start, e.start);
            EXPECT_EQ(t.count, e.count);
            EXPECT_EQ(t.sector_size, e.sector_size);
            EXPECT_EQ(t.data, e.data);
            EXPECT_EQ(t.raw_mode2, e.raw_mode2);
            if (e.source < 0) continue;
            const uint32_t pregap = flat[static_cast<size_t>(e.source)].pregap;
            for (int k : {0, e.count - 1}) {
                uint8_t sector[kRawSectorBytes];
                ASSERT_TRUE(disc->read_sector(static_cast<uint32_t>(e.start + k), sector));
                for (int b = 0; b < e.sector_size; ++b)
                    ASSERT_EQ(sector[b], testing::cdi_pattern(static_cast<uint32_t>(e.source), pregap + k, b))
                        << "sector " << k << " byte " << b;
            }
        }
        uint8_t sector[kRawSectorBytes];
        EXPECT_FALSE(disc->read_sector(disc->end_lba(), sector));
        std::remove(path.c_str());
    }
}

// Raw mode-2 sectors give their user data from byte 24; 2336-byte ones from 8.
TEST(CdiDisc, UserDataOfModeTwoTracks) {
    CdiSpec spec;
    spec.version = 0x80000005;
    spec.sessions = {{track(0, 2, 0, 3)}, {track(2, 2, 11702, 4, 150), track(2, 1, 11706, 4)}};
    const std::string path = write_image("mode2", testing::write_cdi(spec));
    std::string error;
    auto disc = open_disc(path, error);
    ASSERT_TRUE(disc) << error;
    ASSERT_EQ(disc->tracks.size(), 4u);
    uint8_t user[2048];
    ASSERT_TRUE(disc->read_user_data(11703, user));
    for (int b = 0; b < 2048; ++b) ASSERT_EQ(user[b], testing::cdi_pattern(1, 151, 24 + b));
    ASSERT_TRUE(disc->read_user_data(11709, user));
    for (int b = 0; b < 2048; ++b) ASSERT_EQ(user[b], testing::cdi_pattern(2, 3, 8 + b));
    std::remove(path.c_str());
}

TEST(CdiDisc, RefusedImages) {
    CdiSpec base;
    base.version = 0x80000005;
    base.sessions = {{track(1, 0, 0, 4)}};
    const std::vector<uint8_t> good = testing::write_cdi(base);
    const size_t table = testing::cdi_table_offset(good);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"tiny", {0x04, 0, 0, 0x80, 0, 0, 0}, "file too small for a CDI"});
    {
        std::vector<uint8_t> b = good;
        b[b.size() - 8] = 0x07;
        cases.push_back({"version 7", b, "unknown CDI version"});
    }
    {
        CdiSpec s = base;
        s.claimed_sessions = 2;
        cases.push_back({"more sessions than described", testing::write_cdi(s), "CDI descriptor table is truncated"});
    }
    {
        std::vector<uint8_t> b = good;
        b[b.size() - 1] = 0x7F;  // table position far past the end
        cases.push_back({"table past the end", b, "CDI descriptor table is truncated"});
    }
    {
        CdiSpec s = base;
        s.version = 0x80000006;
        std::vector<uint8_t> b = testing::write_cdi(s);
        b[b.size() - 2] = 0x7F;  // more than the file's size back from its end
        cases.push_back({"v6 table before the start", b, "CDI descriptor table is truncated"});
    }
    {
        std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(table) + 40);
        const uint8_t version[4] = {0x05, 0, 0, 0x80};
        b.insert(b.end(), version, version + 4);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(table >> (8 * i)));
        cases.push_back({"descriptor cut short", b, "CDI descriptor table is truncated"});
    }
    for (size_t at : {size_t{2 + 2 + 4 + 2}, size_t{2 + 2 + 4 + 10 + 9}}) {
        std::vector<uint8_t> b = good;
        b[table + at] ^= 0x01;
        cases.push_back({"start mark", b, "CDI track descriptor without its start mark"});
    }
    {
        CdiSpec s = base;
        s.sessions[0][0].layout = 3;
        cases.push_back({"layout 3", testing::write_cdi(s), "CDI track with an unsupported sector layout"});
        s.sessions[0][0].layout = 0;
        s.sessions[0][0].mode = 3;
        cases.push_back({"mode 3", testing::write_cdi(s), "CDI track with an unsupported sector layout"});
    }
    {
        CdiSpec s = base;
        s.sessions = {{}, {}};
        cases.push_back({"no tracks", testing::write_cdi(s), "CDI lists no tracks"});
    }
    {
        CdiSpec s = base;
        s.total_length_extra = 1000;
        cases.push_back({"past the end", testing::write_cdi(s), "CDI tracks run past the end of the file"});
    }
    {
        // The first descriptor's pregap, length, mode and start words, by the
        // layout of a descriptor: 4 + 20 + 4 bytes, the name's length byte,
        // the name and 19 more, the flag word, 2 bytes, then pregap (4),
        // length (4), 6 bytes, mode (4), 12 bytes, start (4).
        const size_t n = base.sessions[0][0].name.size();
        const size_t descriptor = table + 2 + 2;
        const size_t length_at = descriptor + 58 + n, mode_at = descriptor + 68 + n, start_at = descriptor + 84 + n;
        auto word = [&](size_t at) {
            return uint32_t(good[at]) | uint32_t(good[at + 1]) << 8 | uint32_t(good[at + 2]) << 16 |
                   uint32_t(good[at + 3]) << 24;
        };
        ASSERT_EQ(word(length_at), 4u);
        ASSERT_EQ(word(mode_at), base.sessions[0][0].mode);
        ASSERT_EQ(word(start_at), base.sessions[0][0].start);
        auto patched = [&](size_t at, uint32_t v) {
            std::vector<uint8_t> b = good;
            for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
            return b;
        };
        // Starts and lengths are LBAs and sector counts the disc keeps as
        // signed 32-bit numbers; the sum is the disc's end.
        cases.push_back({"start at 2^31", patched(start_at, 0x80000000u),
                         "CDI track 1 lies outside the disc's address space (LBA 2147483648, 4 sectors)"});
        cases.push_back({"start near 2^31", patched(start_at, 0x7FFFFFFEu),
                         "CDI track 1 lies outside the disc's address space (LBA 2147483646, 4 sectors)"});
        cases.push_back({"length 2^32 - 1", patched(length_at, 0xFFFFFFFFu),
                         "CDI track 1 lies outside the disc's address space (LBA 0, 4294967295 sectors)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_image(std::string("refused-") + c.name, c.bytes);
        std::string error;
        EXPECT_FALSE(open_disc(path, error));
        EXPECT_EQ(error, c.message);
        std::remove(path.c_str());
    }
    const std::string missing = testing::fixture("no such image.cdi");
    std::string error;
    EXPECT_FALSE(open_disc(missing, error));
    EXPECT_EQ(error, "cannot open " + missing);
}

// The kit's CD (an audio track, then a raw mode-2 data track at 11702) as a
// two-session CDI written by kavri_make_cdi: the boot file has the kit's
// SHA-1, every user-data sector is the kit's ISO, and iat finds the same ISO
// in the image.
TEST(CdiDisc, KitDiscAsCdiAndIat) {
    const std::string dir = testing::fixture("cd_cue");
    const std::string path = testing::scratch("kit.cdi");
    const std::string make = std::string(KAVRI_MAKE_CDI) + " '" + path + "' 6 '1,0,2,0,0," + dir +
                             "/track01.bin' '2,2,2,11702,150," + dir + "/track02.bin'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;

    std::string error;
    auto disc = open_disc(path, error);
    ASSERT_TRUE(disc) << error;
    ASSERT_EQ(disc->tracks.size(), 3u);
    EXPECT_EQ(disc->tracks[2].start, 11702);
    EXPECT_EQ(disc->tracks[2].raw_mode2, 1);
    std::vector<uint8_t> exe;
    std::string text;
    ASSERT_TRUE(read_boot_file(*disc, exe, text)) << text;
    std::string sha1;
    {
        std::ifstream in(dir + "/manifest.txt");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("boot ", 0) == 0) {
                std::istringstream w(line.substr(5));
                std::string name;
                w >> name >> sha1;
            }
    }
    EXPECT_EQ(sha1_hex(exe), sha1);

    const std::vector<uint8_t> iso = testing::read_file(dir + "/data.iso");
    ASSERT_EQ(iso.size(), 300u * 2048);
    uint8_t user[2048];
    for (uint32_t k = 0; k < 300; ++k) {
        ASSERT_TRUE(disc->read_user_data(11702 + k, user));
        ASSERT_EQ(std::memcmp(user, iso.data() + k * 2048, 2048), 0) << "sector " << k;
    }

    const std::string extracted = testing::scratch("kit-iat.iso");
    const std::string cmd = "iat '" + path + "' '" + extracted + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "iat (Debian package iat) is needed: " << cmd;
    const std::vector<uint8_t> got = testing::read_file(extracted);
    ASSERT_GE(got.size(), iso.size());
    EXPECT_EQ(std::memcmp(got.data(), iso.data(), iso.size()), 0);
    std::remove(extracted.c_str());
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kavri::gdrom
