// GDI and CUE sheets: how they are read, laid out and refused, on small sheets
// written into a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/disc.h"
#include "media/gdi_disc.h"

namespace kavri::gdrom {
namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch folder, which holds both the sheets and the track files, so a
// bare file name in a sheet resolves next to that sheet. A test writes its files with track_file
// and sheet, then calls open and looks at the disc, or at error when the result is null.
class Sheets : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place. If it fails, the
        // fatal assertion keeps the test body from running.
        char tmpl[] = "/tmp/kavri-sheets-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A track file of `sectors` sectors of `size` bytes; sector k starts with
    // k as a 32-bit little-endian number, then `tag`.
    std::string track_file(const std::string& name, uint32_t sectors, uint32_t size = 2352, uint8_t tag = 0) {
        // Returns the full path for tests that need it; most sheets use the bare name. The size
        // must be at least 5 bytes to hold the number and the tag.
        const std::string path = (dir / name).string();
        std::ofstream f(path, std::ios::binary);
        std::vector<uint8_t> s(size, 0);
        for (uint32_t k = 0; k < sectors; ++k) {
            std::memcpy(s.data(), &k, 4);
            s[4] = tag;
            f.write(reinterpret_cast<const char*>(s.data()), size);
        }
        return path;
    }
    std::string sheet(const std::string& name, const std::string& text) {
        const std::string path = (dir / name).string();
        // The temporary stream is closed at the end of this statement, so the sheet is complete on
        // disk before it is opened. Binary mode and a std::string keep CR LF line ends and zero
        // bytes as they are given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::unique_ptr<Disc> open(const std::string& path) {
        // Cleared so that a message left by an earlier refusal in the same test cannot be taken
        // for the result of this one.
        error.clear();
        return open_disc(path, error);
    }
    // The stored sector index and tag of the sector read at an LBA.
    static std::pair<uint32_t, uint8_t> stamp(Disc& disc, uint32_t lba) {
        uint8_t buf[kRawSectorBytes];
        // A failed read gives an index that no track file here reaches, so callers can test for
        // "no sector at this LBA" by comparing the first value.
        if (!disc.read_sector(lba, buf)) return {0xFFFFFFFFu, 0};
        uint32_t k;
        std::memcpy(&k, buf, 4);
        return {k, buf[4]};
    }

    fs::path dir;
    std::string error;
};

void expect_track(const Track& t, int32_t number, int32_t start, int32_t count, int32_t size, uint8_t data,
                  uint8_t raw_mode2 = 0) {
    // None of these checks is fatal, so one call reports every field that differs.
    EXPECT_EQ(t.number, number);
    EXPECT_EQ(t.start, start) << "track " << number;
    EXPECT_EQ(t.count, count) << "track " << number;
    EXPECT_EQ(t.sector_size, size) << "track " << number;
    EXPECT_EQ(t.data, data) << "track " << number;
    EXPECT_EQ(t.raw_mode2, raw_mode2) << "track " << number;
}

TEST_F(Sheets, GdiTracksOffsetsAndLineEnds) {
    track_file("track01.bin", 300, 2352, 1);
    track_file("track 02.raw", 300, 2352, 2);
    track_file("track03.bin", 1000, 2352, 3);
    track_file("track04.bin", 40, 2048, 4);
    // Track 3 skips 352800 / 2352 = 150 of its 1000 sectors, which leaves 850, and LBA 45000 must
    // return stored sector 150. The kind in the third column, 4 or 0, comes back as the data flag
    // 1 or 0.
    const std::string body =
        "4\r\n"
        "1 0 4 2352 track01.bin 0\r\n"
        "2 450 0 2352 \"track 02.raw\" 0\r\n"
        " \t\r\n"                                 // a blank line is passed over
        "3 45000 4 2352 track03.bin 352800\r\n"   // 2352 x 150
        "4 46000 4 2048 track04.bin\r\n"          // offset missing: 0
        "\r\n";
    auto crlf = open(sheet("crlf.gdi", body));
    ASSERT_NE(crlf, nullptr) << error;
    std::string lf_body;
    // The same sheet without the CR characters must give the same disc, so both are put through
    // one set of checks.
    for (char c : body) {
        if (c != '\r') lf_body += c;
    }
    auto lf = open(sheet("lf.gdi", lf_body));
    ASSERT_NE(lf, nullptr) << error;

    for (Disc* d : {crlf.get(), lf.get()}) {
        EXPECT_EQ(d->type, kDiscTypeGdrom);
        ASSERT_EQ(d->tracks.size(), 4u);
        expect_track(d->tracks[0], 1, 0, 300, 2352, 1);
        expect_track(d->tracks[1], 2, 450, 300, 2352, 0);
        expect_track(d->tracks[2], 3, 45000, 850, 2352, 1);
        expect_track(d->tracks[3], 4, 46000, 40, 2048, 1);
        EXPECT_EQ(stamp(*d, 0), std::make_pair(0u, uint8_t{1}));
        // 749 is the last sector of track 2: 749 - 450 = 299.
        EXPECT_EQ(stamp(*d, 749), std::make_pair(299u, uint8_t{2}));
        EXPECT_EQ(stamp(*d, 45000), std::make_pair(150u, uint8_t{3}));
        // The last sector of track 3: 150 skipped + 849 = 999, the end of the file. LBA 45850,
        // checked below, lies in the gap before track 4 at 46000 and must fail.
        EXPECT_EQ(stamp(*d, 45849), std::make_pair(999u, uint8_t{3}));
        EXPECT_EQ(stamp(*d, 46039), std::make_pair(39u, uint8_t{4}));
        EXPECT_EQ(stamp(*d, 45850).first, 0xFFFFFFFFu);
    }
    EXPECT_EQ(crlf->path, (dir / "crlf.gdi").string());
}

TEST_F(Sheets, GdiCdLayoutAndOrder) {
    track_file("a.raw", 300);
    track_file("b.bin", 20, 2336);
    // Track 2 is listed first, yet the disc must hold the tracks in the order of their numbers.
    // The extension in capitals must be accepted too.
    auto d = open(sheet("cd.GDI", "2\n2 11702 4 2336 b.bin 0\n1 0 0 2352 a.raw 0\n"));
    ASSERT_NE(d, nullptr) << error;
    EXPECT_EQ(d->type, kDiscTypeCd);
    ASSERT_EQ(d->tracks.size(), 2u);
    expect_track(d->tracks[0], 1, 0, 300, 2352, 0);
    expect_track(d->tracks[1], 2, 11702, 20, 2336, 1);
}

TEST_F(Sheets, GdiRefusals) {
    track_file("t.bin", 10);
    track_file("small.bin", 10, 2048);
    // The name also decides, through its extension, that the text is read as a GDI. The message is
    // a std::string because some of them contain the path of the scratch folder.
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string missing = (dir / "gone.bin").string();
    const std::string small = (dir / "small.bin").string();
    // Each sheet must be refused with exactly this text, so a change of wording in the reader has
    // to be made here too. 4294922296 is 2^32 - 45000 and would become -45000 if cut to 32 bits.
    // Start sector 2147483640 is valid by itself, but 10 sectors from there pass 2147483647. The
    // sheet with control bytes gives its length, 26, because a zero byte would otherwise end the
    // literal early.
    const Case cases[] = {
        {"empty.gdi", "", "empty GDI"},
        {"header.gdi", "1\n", "GDI lists no tracks"},
        // Every line that cannot be read is named, never passed over.
        {"none.gdi", "1\nnot a track\n", "GDI line 2: the track number \"not\" is not a number from 1 to 99"},
        {"comment.gdi", "2\n1 0 4 2352 t.bin 0\ncomment line 1 2 3\n",
         "GDI line 3: the track number \"comment\" is not a number from 1 to 99"},
        {"negative.gdi", "1\n1 -45000 4 2352 t.bin 0\n",
         "GDI line 2: the start sector \"-45000\" is not a number from 0 to 2147483647"},
        {"wrap.gdi", "1\n1 4294922296 4 2352 t.bin 0\n",
         "GDI line 2: the start sector \"4294922296\" is not a number from 0 to 2147483647"},
        {"plus.gdi", "1\n+1 0 4 2352 t.bin 0\n", "GDI line 2: the track number \"+1\" is not a number from 1 to 99"},
        {"track0.gdi", "1\n0 0 4 2352 t.bin 0\n", "GDI line 2: the track number \"0\" is not a number from 1 to 99"},
        {"track100.gdi", "1\n100 0 4 2352 t.bin 0\n",
         "GDI line 2: the track number \"100\" is not a number from 1 to 99"},
        {"kind.gdi", "1\n1 0 x4 2352 t.bin 0\n", "GDI line 2: the track kind \"x4\" is not a number from 0 to 4294967295"},
        {"short.gdi", "1\n1 0 4\n",
         "GDI line 2: expected the track number, start sector, track kind and sector size, then the track's file"},
        {"noname.gdi", "1\n1 0 4 2352\n", "GDI line 2: the line names no track file"},
        {"quote.gdi", "1\n1 0 4 2352 \"t.bin 0\n", "GDI line 2: the file name has no closing quote"},
        {"offset.gdi", "1\n1 0 4 2352 t.bin 0x10\n", "GDI line 2: the byte offset \"0x10\" is not a number"},
        {"binary.gdi", std::string("1\n1 0 4 2352 t.bin 0\n\x01\xff\x00z\n", 26),
         "GDI line 3: the track number \"\\x01\\xff\\x00z\" is not a number from 1 to 99"},
        {"count.gdi", "x\n1 0 4 2352 t.bin 0\n", "GDI line 1: expected the number of tracks (1 to 99), found \"x\""},
        {"more.gdi", "3\n1 0 4 2352 t.bin 0\n2 20 0 2352 t.bin 0\n",
         "the GDI header promises 3 tracks but 2 are listed"},
        {"fewer.gdi", "1\n1 0 4 2352 t.bin 0\n2 20 0 2352 t.bin 0\n",
         "the GDI header promises 1 tracks but 2 are listed"},
        {"far.gdi", "1\n1 2147483640 4 2352 t.bin 0\n", "GDI track 1 does not fit the disc's address space"},
        {"missing.gdi", "1\n1 0 4 2352 gone.bin 0\n", "GDI track file missing: " + missing},
        {"zero.gdi", "1\n1 0 4 0 t.bin 0\n", "GDI track 1 has sector size 0 (2048, 2336 or 2352 expected)"},
        {"odd.gdi", "1\n1 0 4 2340 t.bin 0\n", "GDI track 1 has sector size 2340 (2048, 2336 or 2352 expected)"},
        {"big.gdi", "1\n1 0 4 4096 t.bin 0\n", "GDI track 1 has sector size 4096 (2048, 2336 or 2352 expected)"},
        {"past.gdi", "1\n1 0 4 2048 small.bin 20481\n",
         "GDI track 1 starts at byte 20481, past the end of " + small + " (20480 bytes)"},
        {"twice.gdi", "2\n1 0 4 2352 t.bin 0\n1 20 4 2352 t.bin 0\n", "GDI lists track 1 twice"},
    };
    for (const Case& c : cases) {
        // This has to come before the comparison below, since open is what sets error.
        EXPECT_EQ(open(sheet(c.name, c.text)), nullptr) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
    }
    EXPECT_EQ(open((dir / "absent.gdi").string()), nullptr);
    EXPECT_EQ(error, "cannot open " + (dir / "absent.gdi").string());

    // An offset exactly at the end of the file is an empty track, not an error.
    auto d = open(sheet("end.gdi", "1\n1 0 4 2048 small.bin 20480\n"));
    ASSERT_NE(d, nullptr) << error;
    // small.bin is 10 x 2048 = 20480 bytes, so nothing is left after the offset. The track stays
    // in the list with count 0, while offset 20481 is refused above.
    EXPECT_EQ(d->tracks[0].count, 0);
}

// A sheet is read whole, so only a regular file of a bounded size is taken:
// a pipe or a device is never opened for reading, a huge file never read.
TEST_F(Sheets, OnlyBoundedRegularFilesAreRead) {
    const std::string fifo = (dir / "pipe.cue").string();
    // Nobody writes to this pipe, so a reader that opened it in the ordinary blocking way would
    // hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = sheet("big.gdi", "1\n");
    // One byte over the limit, to pin the boundary. The file type and size must be looked at
    // before any content is read.
    fs::resize_file(big, kSheetFileLimit + 1);
    fs::create_directory(dir / "folder.gdi");
    const std::pair<std::string, std::string> cases[] = {
        {fifo, fifo + ": not a regular file"},
        {(dir / "folder.gdi").string(), (dir / "folder.gdi").string() + ": not a regular file"},
        {big, big + ": 1048577 bytes, more than a disc sheet may hold (1048576)"},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(open(path), nullptr) << path;
        EXPECT_EQ(error, message);
    }
}

TEST_F(Sheets, GdiAbsolutePathAndFileGoneLater) {
    const std::string abs = track_file("abs.bin", 5);
    // An absolute path is used as it stands and not joined to the folder of the sheet.
    auto d = open(sheet("abs.gdi", "1\n1 0 4 2352 " + abs + " 0\n"));
    ASSERT_NE(d, nullptr) << error;
    EXPECT_EQ(stamp(*d, 4).first, 4u);
    // A read that fails leaves the disc usable.
    track_file("late.bin", 5);
    auto late = open(sheet("late.gdi", "1\n1 0 4 2352 late.bin 0\n"));
    ASSERT_NE(late, nullptr);
    // The track was measured as 5 sectors when the disc was opened, but only 2 remain. Sector 3
    // would start at byte 7056, past the end at 4704; sector 1 ends exactly at 4704 and is still
    // there.
    fs::resize_file(dir / "late.bin", 2352 * 2);
    uint8_t buf[kRawSectorBytes];
    // The failing read comes first on purpose: the good one after it shows that no error state is
    // carried over from one read to the next.
    EXPECT_FALSE(late->read_sector(3, buf));
    EXPECT_TRUE(late->read_sector(1, buf));
}

TEST_F(Sheets, CueOneFilePerTrack) {
    track_file("t1.bin", 300, 2352, 1);
    track_file("t2.bin", 500, 2352, 2);
    track_file("t3.bin", 100, 2048, 3);
    track_file("t4.bin", 200, 2352, 4);
    // Keywords, modes and file types are accepted in either case, and quotes around a name may be
    // left out. A position is (minutes x 60 + seconds) x 75 + frames, counted from the start of
    // the file, so 00:02:00 is sector 150.
    auto d = open(sheet("disc.cue",
                        "FILE \"t1.bin\" BINARY\r\n"
                        "  TRACK 01 MODE1/2352\r\n"
                        "    INDEX 01 00:00:00\r\n"
                        "FILE t2.bin BINARY\r\n"
                        "  TRACK 02 AUDIO\r\n"
                        "    INDEX 00 00:00:00\r\n"
                        "    INDEX 01 00:02:00\r\n"
                        "REM HIGH-DENSITY AREA\r\n"
                        "file \"t3.bin\" binary\r\n"
                        "  track 03 mode1/2048\r\n"
                        "    index 01 00:00:00\r\n"
                        "FILE \"t4.bin\" BINARY\r\n"
                        "  TRACK 04 Audio\r\n"
                        "    INDEX 00 00:00:00\r\n"
                        "    INDEX 01 00:01:00\r\n"
                        "    INDEX 02 00:01:50\r\n"));
    ASSERT_NE(d, nullptr) << error;
    EXPECT_EQ(d->type, kDiscTypeGdrom);
    ASSERT_EQ(d->tracks.size(), 4u);
    expect_track(d->tracks[0], 1, 0, 300, 2352, 1);
    // t2.bin follows the 300 sectors of t1.bin. Its INDEX 01 lies 150 sectors into the file, so
    // the track starts at 300 + 150 = 450 and keeps 500 - 150 = 350 sectors.
    expect_track(d->tracks[1], 2, 450, 350, 2352, 0);
    // The REM HIGH-DENSITY AREA line moves the next file to 45000 instead of 650 + 150 or any
    // other place that follows from the files before it, and makes the disc a GD-ROM.
    expect_track(d->tracks[2], 3, 45000, 100, 2048, 1);
    expect_track(d->tracks[3], 4, 45100 + 75, 125, 2352, 0);  // INDEX 02 does not move the track
    // The part before INDEX 01 is stored in the file but does not belong to the track, so the
    // first sector of track 2 is number 150 of its file.
    EXPECT_EQ(stamp(*d, 450), std::make_pair(150u, uint8_t{2}));
    EXPECT_EQ(stamp(*d, 45099), std::make_pair(99u, uint8_t{3}));
    EXPECT_EQ(stamp(*d, 45175), std::make_pair(75u, uint8_t{4}));
}

TEST_F(Sheets, CueModesSetSectorLayout) {
    track_file("m2.bin", 10, 2336);
    track_file("raw2.bin", 10, 2352);
    // Numbers with one digit are accepted, and so is a FILE line without a type.
    auto d = open(sheet("modes.cue",
                        "FILE m2.bin BINARY\nTRACK 1 MODE2/2336\nINDEX 1 00:00:00\n"
                        "FILE raw2.bin\nTRACK 2 MODE2/2352\nINDEX 1 00:00:00\n"));
    ASSERT_NE(d, nullptr) << error;
    expect_track(d->tracks[0], 1, 0, 10, 2336, 1);
    // Only the 2352-byte form of Mode 2 sets raw_mode2; the 2336-byte form above leaves it 0. The
    // second file starts right after the 10 sectors of the first.
    expect_track(d->tracks[1], 2, 10, 10, 2352, 1, 1);
    EXPECT_EQ(d->type, kDiscTypeCd);
}

TEST_F(Sheets, CueSharedFile) {
    // One file: a 2048-byte data track of 100 sectors, an audio track with a
    // 150-sector pregap stored in the file and 200 sectors, then a data track
    // of 50 raw sectors placed after a PREGAP that is not in the file.
    const std::string path = (dir / "one.bin").string();
    {
        // The inner block closes the stream, so all bytes are in the file before the sheet is
        // opened.
        std::ofstream f(path, std::ios::binary);
        // The stored number restarts at 0 with each call, so it counts sectors within one run and
        // not within the file. The tag tells the runs apart.
        auto put = [&](uint32_t n, uint32_t size, uint8_t tag) {
            std::vector<uint8_t> s(size, 0);
            for (uint32_t k = 0; k < n; ++k) {
                std::memcpy(s.data(), &k, 4);
                s[4] = tag;
                f.write(reinterpret_cast<const char*>(s.data()), size);
            }
        };
        put(100, 2048, 1);
        put(350, 2352, 2);
        put(50, 2352, 3);
    }
    // Positions count sectors, though the sectors of this file differ in size. Track 2 has its
    // INDEX 01 at 00:03:25 = 250, so its data begins at byte 100 x 2048 + 150 x 2352 = 557600.
    // Multiplying 250 by either size alone would land elsewhere.
    auto d = open(sheet("one.cue",
                        "FILE \"one.bin\" BINARY\n"
                        "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                        "  TRACK 02 AUDIO\n    INDEX 00 00:01:25\n    INDEX 01 00:03:25\n"
                        "  TRACK 03 MODE1/2352\n    PREGAP 00:02:00\n    INDEX 01 00:06:00\n"
                        "    POSTGAP 00:00:10\n"));
    ASSERT_NE(d, nullptr) << error;
    ASSERT_EQ(d->tracks.size(), 3u);
    expect_track(d->tracks[0], 1, 0, 100, 2048, 1);
    expect_track(d->tracks[1], 2, 250, 200, 2352, 0);
    // INDEX 01 at 00:06:00 is sector 450 of the file; the PREGAP adds 150 sectors on the disc that
    // the file does not hold.
    expect_track(d->tracks[2], 3, 450 + 150, 50, 2352, 1);
    // 600 + 50: the POSTGAP of 10 sectors after the last track is not counted in the end of the
    // disc.
    EXPECT_EQ(d->end_lba(), 650u);
    EXPECT_EQ(stamp(*d, 0), std::make_pair(0u, uint8_t{1}));
    EXPECT_EQ(stamp(*d, 99), std::make_pair(99u, uint8_t{1}));
    // The run with tag 2 begins at LBA 100 with the pregap, so LBA 250 is its sector 150 and LBA
    // 449 its sector 349.
    EXPECT_EQ(stamp(*d, 250), std::make_pair(150u, uint8_t{2}));
    EXPECT_EQ(stamp(*d, 449), std::make_pair(349u, uint8_t{2}));
    // The first sector of the third run. An address that ignored the PREGAP would find it at LBA
    // 450 instead.
    EXPECT_EQ(stamp(*d, 600), std::make_pair(0u, uint8_t{3}));
    EXPECT_EQ(stamp(*d, 649), std::make_pair(49u, uint8_t{3}));
    EXPECT_EQ(stamp(*d, 100).first, 0xFFFFFFFFu);  // pregap of track 2
}

TEST_F(Sheets, CueRefusals) {
    track_file("t.bin", 10);
    // Messages about the content of a track file name its full path, while those about a FILE line
    // repeat the name as the sheet gives it.
    const std::string t = (dir / "t.bin").string();
    const std::string gone = (dir / "gone.bin").string();
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // t.bin has 10 sectors, so INDEX 01 at 00:00:11 lies past its end. In the last case track 1
    // would reach to sector 12, or 12 x 2352 = 28224 bytes of the 23520 there are, and track 1 is
    // the one to be named. Seconds stop at 59 and frames at 74, since 75 frames make a second. The
    // file type is reported in capitals even when the sheet has it in small letters.
    const Case cases[] = {
        {"empty.cue", "", "the CUE lists no tracks"},
        {"index.cue", "FILE t.bin BINARY\nINDEX 01 00:00:00\n", "the CUE lists no tracks"},
        {"missing.cue", "FILE gone.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "CUE track file missing: " + gone},
        {"mode.cue", "FILE t.bin BINARY\nTRACK 01 MODE2/2324\nINDEX 01 00:00:00\n",
         "unsupported CUE track mode MODE2/2324 (track 1)"},
        {"cdg.cue", "FILE t.bin BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n", "unsupported CUE track mode CDG (track 1)"},
        {"wave.cue", "FILE t.bin WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "CUE file t.bin has type WAVE; only BINARY files can be read"},
        {"motorola.cue", "FILE \"t.bin\" motorola\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "CUE file t.bin has type MOTOROLA; only BINARY files can be read"},
        {"twice.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:00:05\n",
         "the CUE lists track 1 twice"},
        {"noindex.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\n", "CUE track 1 has no INDEX 01"},
        {"nofile.cue", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "CUE track 1 comes before any FILE line"},
        {"negative.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:05\nINDEX 01 00:00:00\n",
         "CUE track 1 has its INDEX 00 after its INDEX 01"},
        {"past.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:11\n", "CUE track 1 starts past the end of " + t},
        {"order.cue",
         "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\nTRACK 02 AUDIO\nINDEX 01 00:00:02\n",
         "CUE track 2 starts before track 1 in " + t},
        // Every line that cannot be read is named, never passed over.
        {"number.cue", "FILE t.bin BINARY\nTRACK one AUDIO\nINDEX 01 00:00:00\n",
         "CUE line 2: the track number \"one\" is not a number from 1 to 99"},
        {"nonumber.cue", "FILE t.bin BINARY\nTRACK\n", "CUE line 2: the track number \"\" is not a number from 1 to 99"},
        {"msf.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00\n",
         "CUE line 3: the position \"00:00\" is not minutes:seconds:frames"},
        {"seconds.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n",
         "CUE line 3: the position \"00:60:00\" is not minutes:seconds:frames"},
        {"frames.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n",
         "CUE line 3: the position \"00:00:75\" is not minutes:seconds:frames"},
        {"sign.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 -1:00:00\n",
         "CUE line 3: the position \"-1:00:00\" is not minutes:seconds:frames"},
        {"huge.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 99999999:00:00\n",
         "CUE line 3: the position \"99999999:00:00\" is not minutes:seconds:frames"},
        {"pregap.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nPREGAP 2s\nINDEX 01 00:00:00\n",
         "CUE line 3: the position \"2s\" is not minutes:seconds:frames"},
        {"indexno.cue", "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX x 00:00:00\n",
         "CUE line 3: the index number \"x\" is not a number from 0 to 99"},
        {"keyword.cue", "FILE t.bin BINARY\nTRAK 01 AUDIO\nINDEX 01 00:00:00\n",
         "CUE line 2: unknown keyword \"TRAK\""},
        {"noname.cue", "FILE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "CUE line 1: FILE names no file"},
        {"quote.cue", "REM fine\nFILE \"t.bin BINARY\nTRACK 01 AUDIO\n", "CUE line 2: the file name has no closing quote"},
        {"overrun.cue",
         "FILE t.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 01 00:00:12\n",
         "CUE track 1 runs past the end of " + t},
    };
    for (const Case& c : cases) {
        // The sheets share one folder and one t.bin, and each has a name of its own, so no case
        // depends on the one before it.
        EXPECT_EQ(open(sheet(c.name, c.text)), nullptr) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
    }
    // A sheet that does not exist gets a message of its own, with the path and no line number.
    EXPECT_EQ(open((dir / "absent.cue").string()), nullptr);
    EXPECT_EQ(error, "cannot open " + (dir / "absent.cue").string());
}

}  // namespace
}  // namespace kavri::gdrom
