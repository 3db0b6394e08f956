// The disc model: track lookup, user data, boot track, end and table of
// contents, on discs held in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/disc.h"

namespace kavri::gdrom {
namespace {

// Sector bytes that tell LBA and position apart.
uint8_t pattern(uint32_t lba, size_t i) { return static_cast<uint8_t>(lba * 7 + i * 13 + (i >> 8)); }

// Stores no sector data: the contents come from pattern(), so a test can work out the expected
// value of any byte by itself.
class MemoryDisc : public Disc {
public:
    explicit MemoryDisc(std::vector<Track> list) {
        tracks = std::move(list);
        finish_track_list();
    }
    // Writes the track's full sector size, so the buffer must be that large. A sector size of 0
    // writes nothing and still succeeds, which leaves it to read_user_data() to refuse such a
    // layout.
    bool read_sector(uint32_t lba, uint8_t* buffer) override {
        const Track* t = find_track(lba);
        if (!t) return false;
        for (int i = 0; i < t->sector_size; ++i) buffer[i] = pattern(lba, static_cast<size_t>(i));
        return true;
    }
};

// The two last fields mark the track as data and not raw mode 2; a test that needs raw mode 2 sets
// it afterwards.
Track data_track(int32_t number, int32_t start, int32_t count, int32_t size = 2352) {
    return Track{number, start, count, size, 1, 0};
}
Track audio_track(int32_t number, int32_t start, int32_t count) { return Track{number, start, count, 2352, 0, 0}; }

TEST(DiscModel, FinishSortsByNumberAndSetsType) {
    // Given out of order on purpose: track 2 comes before track 1.
    MemoryDisc cd({data_track(2, 600, 10), audio_track(1, 0, 300)});
    EXPECT_EQ(cd.type, kDiscTypeCd);
    ASSERT_EQ(cd.tracks.size(), 2u);
    EXPECT_EQ(cd.tracks[0].number, 1);
    // One past the last sector: 600 + 10.
    EXPECT_EQ(cd.end_lba(), 610u);

    MemoryDisc gd({data_track(3, 45000, 100), data_track(1, 0, 300), audio_track(2, 450, 300)});
    EXPECT_EQ(gd.type, kDiscTypeGdrom);
    EXPECT_EQ(gd.tracks[2].number, 3);
    EXPECT_EQ(gd.end_lba(), 45100u);

    // The track covers 44999 to 45003, so it reaches past 45000 without starting there.
    MemoryDisc border({data_track(1, 44999, 5)});
    EXPECT_EQ(border.type, kDiscTypeCd);  // only a start at 45000 or later counts

    MemoryDisc empty({});
    EXPECT_EQ(empty.end_lba(), 0u);
    EXPECT_EQ(empty.boot_track(), nullptr);
}

TEST(DiscModel, UserDataOffsetBySectorLayout) {
    struct Case {
        int32_t size;
        uint8_t raw_mode2;
        int offset;  // -1: no user data
    };
    // A 2048-byte sector is user data alone, and 2336 puts an 8-byte subheader first. A raw
    // 2352-byte sector starts with 12 sync and 4 header bytes, hence 16, and raw mode 2 adds the
    // subheader, hence 24. Other sizes are refused.
    const Case cases[] = {{2048, 0, 0}, {2336, 0, 8}, {2352, 0, 16}, {2352, 1, 24}, {2340, 0, -1}, {0, 0, -1}};
    for (const Case& c : cases) {
        Track t = data_track(1, 100, 5, c.size);
        // Set before the disc is built, because the disc takes a copy of the track.
        t.raw_mode2 = c.raw_mode2;
        MemoryDisc disc({t});
        uint8_t out[kUserDataBytes];
        if (c.offset < 0) {
            EXPECT_FALSE(disc.read_user_data(101, out)) << c.size;
            continue;
        }
        ASSERT_TRUE(disc.read_user_data(101, out)) << c.size;
        // User data byte 0 must be sector byte offset: for raw mode 2 that is pattern(101, 24).
        for (size_t i = 0; i < kUserDataBytes; ++i) {
            ASSERT_EQ(out[i], pattern(101, i + static_cast<size_t>(c.offset))) << c.size << " byte " << i;
        }
    }
}

TEST(DiscModel, ReadsOutsideEveryTrackFail) {
    MemoryDisc disc({data_track(1, 0, 300), audio_track(2, 450, 300), data_track(3, 45000, 10)});
    // read_sector() delivers the whole sector and not just the user data, so the buffer has room
    // for a raw one.
    uint8_t buf[kRawSectorBytes];
    // Both edges of the two gaps between tracks, the first sector after the last track, and the
    // largest LBA there is.
    for (uint32_t lba : {300u, 449u, 750u, 44999u, 45010u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(disc.read_sector(lba, buf)) << lba;
        EXPECT_FALSE(disc.read_user_data(lba, buf)) << lba;
    }
    // The first and the last sector of each track.
    for (uint32_t lba : {0u, 299u, 450u, 749u, 45000u, 45009u}) EXPECT_TRUE(disc.read_sector(lba, buf)) << lba;
}

TEST(DiscModel, TrackCoverageIsUnsigned) {
    // A start past 2^31 is a large unsigned LBA, not a negative one.
    Track high{1, static_cast<int32_t>(0x80000000u), 4, 2048, 1, 0};
    EXPECT_TRUE(high.covers(0x80000000u));
    EXPECT_TRUE(high.covers(0x80000003u));
    EXPECT_FALSE(high.covers(0x80000004u));
    EXPECT_FALSE(high.covers(0u));
    // With a count of 0 not even the start sector is covered.
    Track empty{1, 10, 0, 2048, 1, 0};
    EXPECT_FALSE(empty.covers(10));
}

TEST(DiscModel, BootTrack) {
    // GD-ROM: the first data track from the third entry on.
    MemoryDisc gd({data_track(1, 0, 300), audio_track(2, 450, 300), audio_track(3, 45000, 300),
                   data_track(4, 45450, 300)});
    // Track 1 is data as well but lies outside the area searched first, and track 3 is passed over
    // as audio.
    ASSERT_NE(gd.boot_track(), nullptr);
    EXPECT_EQ(gd.boot_track()->number, 4);

    // CD: audio first track, data second.
    MemoryDisc cd({audio_track(1, 0, 300), data_track(2, 11702, 300)});
    ASSERT_NE(cd.boot_track(), nullptr);
    EXPECT_EQ(cd.boot_track()->number, 2);

    // GD-ROM whose high-density tracks are all audio: a data track at 45000
    // or later is looked for next, then any data track.
    MemoryDisc gd_audio({data_track(1, 0, 300), audio_track(2, 450, 300), audio_track(3, 45000, 300)});
    ASSERT_NE(gd_audio.boot_track(), nullptr);
    // Neither of the first two searches finds a data track, so the choice falls back to track 1.
    EXPECT_EQ(gd_audio.boot_track()->number, 1);

    MemoryDisc all_audio({audio_track(1, 0, 300), audio_track(2, 300, 300)});
    EXPECT_EQ(all_audio.boot_track(), nullptr);
}

TEST(DiscModel, TableOfContentsGdrom) {
    MemoryDisc gd({data_track(1, 0, 300), audio_track(2, 450, 300), data_track(3, 45000, 1000)});
    Toc low, high;
    // Table 0 describes the first two tracks of a GD-ROM and table 1 those from the third on.
    gd.build_toc(0, low);
    gd.build_toc(1, high);

    // The top byte is 0x41 for a data track and 0x01 for audio. The rest is the start plus 150,
    // the two seconds of 75 sectors that come before LBA 0.
    EXPECT_EQ(low[0], 0x41000000u | 150);
    EXPECT_EQ(low[1], 0x01000000u | 600);
    // Track 3 belongs to the other table; entries without a track are all ones.
    EXPECT_EQ(low[2], 0xFFFFFFFFu);
    // Entries 99 and 100 name the first and last track of the table, with the number in bits 16 to
    // 23 and the track's own type on top.
    EXPECT_EQ(low[99], 0x41010000u);
    EXPECT_EQ(low[100], 0x01020000u);
    // The end entry has 0x41 on top although track 2 is audio.
    EXPECT_EQ(low[101], 0x41000000u | (750 + 150));  // end of track 2

    EXPECT_EQ(high[0], 0xFFFFFFFFu);
    EXPECT_EQ(high[1], 0xFFFFFFFFu);
    // Track 3 keeps index 2 in the high-density table, so the two entries before it stay unused.
    EXPECT_EQ(high[2], 0x41000000u | 45150);
    EXPECT_EQ(high[99], 0x41030000u);
    EXPECT_EQ(high[100], 0x41030000u);
    // 45000 + 1000 + 150.
    EXPECT_EQ(high[101], 0x41000000u | 46150);
    for (size_t i = 3; i < 99; ++i) {
        EXPECT_EQ(low[i], 0xFFFFFFFFu);
        EXPECT_EQ(high[i], 0xFFFFFFFFu);
    }
}

TEST(DiscModel, TableOfContentsCdAndGaps) {
    // Numbers 1, 2, 5 are positions 1, 2, 3.
    MemoryDisc cd({audio_track(1, 0, 300), audio_track(2, 300, 300), data_track(5, 11702, 500)});
    Toc low, high;
    cd.build_toc(0, low);
    cd.build_toc(1, high);
    EXPECT_EQ(low[0], 0x01000000u | 150);
    EXPECT_EQ(low[1], 0x01000000u | 450);
    // Track number 5 is third in the list and goes to index 2; entry 100 below likewise says 3,
    // not 5.
    EXPECT_EQ(low[2], 0x41000000u | 11852);
    EXPECT_EQ(low[99], 0x01010000u);
    EXPECT_EQ(low[100], 0x41030000u);
    EXPECT_EQ(low[101], 0x41000000u | (12202 + 150));
    // A CD has no high-density area, so the whole table is unused, the entries for first, last and
    // end included.
    for (uint32_t w : high) EXPECT_EQ(w, 0xFFFFFFFFu);
}

TEST(DiscModel, TableOfContentsShortGdromAndEmpty) {
    // Fewer than three tracks: no high-density table; one track: no
    // low-density table either.
    MemoryDisc two({data_track(1, 0, 300), data_track(2, 45000, 300)});
    Toc toc;
    two.build_toc(1, toc);
    for (uint32_t w : toc) EXPECT_EQ(w, 0xFFFFFFFFu);
    // The same table is used again, so build_toc() must overwrite whatever an earlier call left in
    // it.
    two.build_toc(0, toc);
    // With only two tracks, the one at 45000 is listed in the low-density table.
    EXPECT_EQ(toc[1], 0x41000000u | 45150);

    MemoryDisc one({data_track(3, 45000, 300)});
    one.build_toc(0, toc);
    for (uint32_t w : toc) EXPECT_EQ(w, 0xFFFFFFFFu);

    MemoryDisc none({});
    none.build_toc(0, toc);
    for (uint32_t w : toc) EXPECT_EQ(w, 0xFFFFFFFFu);
}

TEST(DiscModel, TableOfContentsStopsAtNinetyNineTracks) {
    std::vector<Track> list;
    // Track i + 1 starts at i * 10. The last start is 1190, so the disc counts as a CD and all its
    // tracks are meant for table 0.
    for (int i = 0; i < 120; ++i) list.push_back(audio_track(i + 1, i * 10, 10));
    MemoryDisc disc(list);
    Toc toc;
    // Cleared to zero first, so that the expected words can only come from build_toc().
    toc.fill(0);
    disc.build_toc(0, toc);
    // The last entry for a track: number 99 starts at 98 * 10 = 980.
    EXPECT_EQ(toc[98], 0x01000000u | (980 + 150));
    EXPECT_EQ(toc[99], 0x01010000u);
    EXPECT_EQ(toc[100], 0x01630000u);  // position 99
    // The end is that of the whole disc, 120 * 10 = 1200, and not the end of track 99 at 990.
    EXPECT_EQ(toc[101], 0x41000000u | (1200 + 150));
}

TEST(DiscModel, TrackTypeTables) {
    struct Case {
        const char* name;
        bool cue;
        bool ok;
        TrackLayout layout;
    };
    // Cue modes match in either case, as Audio and mode1/2352 show, while track type names must
    // match exactly, so mode1 is refused. Only the two raw mode 2 names set raw_mode2.
    const Case cases[] = {
        {"AUDIO", false, true, {2352, 0, 0}},
        {"MODE1", false, true, {2048, 1, 0}},
        {"MODE1_RAW", false, true, {2352, 1, 0}},
        {"MODE2", false, true, {2336, 1, 0}},
        {"MODE2_FORM_MIX", false, true, {2336, 1, 0}},
        {"MODE2_FORM1", false, true, {2048, 1, 0}},
        {"MODE2_RAW", false, true, {2352, 1, 1}},
        {"MODE2_FORM2", false, false, {}},
        {"MODE1_RAW_X", false, false, {}},  // no matching by parts of a name
        {"RAW", false, false, {}},
        {"mode1", false, false, {}},
        {"AUDIO", true, true, {2352, 0, 0}},
        {"Audio", true, true, {2352, 0, 0}},
        {"mode1/2352", true, true, {2352, 1, 0}},
        {"MODE1/2048", true, true, {2048, 1, 0}},
        {"MODE2/2336", true, true, {2336, 1, 0}},
        {"MODE2/2352", true, true, {2352, 1, 1}},
        {"MODE2/2324", true, false, {}},
        {"CDG", true, false, {}},
        {"", true, false, {}},
    };
    for (const Case& c : cases) {
        TrackLayout got;
        std::string error;
        const bool ok = c.cue ? layout_for_cue_mode(c.name, got, error) : layout_for_track_type(c.name, got, error);
        EXPECT_EQ(ok, c.ok) << c.name;
        // The layout is compared only on success; after a failure the error has to quote the name.
        if (ok) {
            EXPECT_EQ(got.sector_size, c.layout.sector_size) << c.name;
            EXPECT_EQ(got.data, c.layout.data) << c.name;
            EXPECT_EQ(got.raw_mode2, c.layout.raw_mode2) << c.name;
        } else {
            EXPECT_NE(error.find(c.name), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(OpenDisc, RefusesUnknownExtensions) {
    struct Case {
        const char* path;
        const char* message;
    };
    // Only the part from the last dot counts, so .gdi.bak is .bak. A name that merely begins with
    // a dot has no extension, and the message gives the extension in lower case.
    const Case cases[] = {
        {"/nowhere/game.iso", "unsupported disc image type: .iso"},
        {"/nowhere/game.ISO", "unsupported disc image type: .iso"},
        {"/nowhere/game", "unsupported disc image type: "},
        {"/nowhere/.gdi", "unsupported disc image type: "},
        {"/nowhere/game.", "unsupported disc image type: ."},
        {"/nowhere/game.gdi.bak", "unsupported disc image type: .bak"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Failure is a null result with the reason in error.
        EXPECT_EQ(open_disc(c.path, error), nullptr) << c.path;
        EXPECT_EQ(error, c.message) << c.path;
    }
}

TEST(OpenDisc, PicksReaderByLowerCasedExtension) {
    // The file does not exist: each reader reports that in its own words,
    // never as an unsupported type.
    for (const char* path : {"/nowhere/a.GDI", "/nowhere/a.Cue", "/nowhere/a.CHD", "/nowhere/a.cdi"}) {
        std::string error;
        EXPECT_EQ(open_disc(path, error), nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
        EXPECT_EQ(error.find("unsupported disc image type"), std::string::npos) << path << ": " << error;
    }
    std::string error;
    // The message repeats the path as it was given; lower case serves only to choose the reader.
    open_disc("/nowhere/a.GDI", error);
    EXPECT_EQ(error, "cannot open /nowhere/a.GDI");
}

}  // namespace
}  // namespace kavri::gdrom
