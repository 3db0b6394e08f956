// The boot file: found through the boot header and the ISO9660 root directory
// of discs built in memory; its SHA-1 against sha1sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/boot_file.h"

namespace kavri::gdrom {
namespace {

using Sector = std::vector<uint8_t>;

// A disc of 2048-byte sectors; sectors not written read as zeros, sectors in
// `unreadable` fail.
class IsoDisc : public Disc {
public:
    // finish_track_list() has to run after tracks is filled, because it sorts the list and sets
    // the disc type from it.
    IsoDisc(std::vector<Track> list) {
        tracks = std::move(list);
        finish_track_list();
    }
    // A sector outside the tracks or listed in unreadable fails and leaves the buffer alone. A
    // written sector copies 2048 bytes whatever the track's sector size, so content belongs on
    // 2048-byte data tracks.
    bool read_sector(uint32_t lba, uint8_t* buffer) override {
        const Track* t = find_track(lba);
        if (!t || unreadable.count(lba)) return false;
        auto it = sectors.find(lba);
        if (it == sectors.end()) {
            std::memset(buffer, 0, static_cast<size_t>(t->sector_size));
        } else {
            std::memcpy(buffer, it->second.data(), it->second.size());
        }
        return true;
    }
    // Creates the sector zero-filled on first use and keeps what an existing one holds. The
    // reference stays valid while other sectors are added, since std::map does not move its
    // elements.
    Sector& at(uint32_t lba) {
        Sector& s = sectors[lba];
        s.resize(2048, 0);
        return s;
    }
    // Little-endian, low byte first: 45020 is 0xAFDC and is stored as DC AF 00 00.
    void put32(uint32_t lba, size_t pos, uint32_t v) {
        Sector& s = at(lba);
        for (int i = 0; i < 4; ++i) s[pos + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // The array type makes the compiler insist on 16 characters plus the terminator, so callers
    // pad with spaces or zeros. The terminator is not copied.
    void header_name(uint32_t track_start, const char (&name)[17]) {
        std::memcpy(at(track_start).data() + 0x60, name, 16);
    }
    // The root directory record starts at byte 156 of the descriptor and has its extent and length
    // at the same offsets, 2 and 10, as in record(). root_lba is stored as given, so the caller
    // decides whether it is absolute or relative to the track.
    void volume(uint32_t track_start, uint32_t root_lba, uint32_t root_len) {
        Sector& s = at(track_start + 16);
        s[0] = 1;
        std::memcpy(s.data() + 1, "CD001", 5);
        put32(track_start + 16, 156 + 2, root_lba);
        put32(track_start + 16, 156 + 10, root_len);
    }
    // Appends a directory record at `pos` of the sector; returns the next position.
    size_t record(uint32_t lba, size_t pos, const std::string& id, uint32_t extent, uint32_t length, bool dir = false) {
        Sector& s = at(lba);
        // 33 fixed bytes plus the name, padded to an even length: the 14 characters of
        // 1ST_READ.BIN;1 give 33 + 14 + 1 = 48, and a one-byte name gives 34.
        const size_t len = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
        s[pos] = static_cast<uint8_t>(len);
        put32(lba, pos + 2, extent);
        put32(lba, pos + 10, length);
        s[pos + 25] = dir ? 2 : 0;
        s[pos + 32] = static_cast<uint8_t>(id.size());
        std::memcpy(s.data() + pos + 33, id.data(), id.size());
        return pos + len;
    }
    // Fills whole sectors, so the bytes after the file's end are pattern too and not zeros; a
    // length of 5000 writes three sectors, a length of 0 none.
    void file(uint32_t lba, uint32_t length, uint8_t seed) {
        for (uint32_t k = 0; k * 2048 < length; ++k) {
            Sector& s = at(lba + k);
            for (size_t i = 0; i < 2048; ++i) s[i] = static_cast<uint8_t>(seed + k * 31 + i * 7);
        }
    }
    // Keyed by absolute sector number. Erasing an entry turns that sector back into zeros.
    std::map<uint32_t, Sector> sectors;
    std::set<uint32_t> unreadable;
};

// Must use the same formula as IsoDisc::file(), with i / 2048 as the sector index: for seed 5,
// byte 2048 is 5 + 31 = 36.
std::vector<uint8_t> expected_file(uint32_t length, uint8_t seed) {
    std::vector<uint8_t> v(length);
    for (uint32_t i = 0; i < length; ++i) {
        v[i] = static_cast<uint8_t>(seed + (i / 2048) * 31 + (i % 2048) * 7);
    }
    return v;
}

// The fields are number, start, sector count, sector size, data flag and raw mode 2 flag.
Track data(int32_t n, int32_t start, int32_t count) { return Track{n, start, count, 2048, 1, 0}; }
Track audio(int32_t n, int32_t start, int32_t count) { return Track{n, start, count, 2352, 0, 0}; }

// A GD-ROM disc with a plain file system at 45000 (absolute sector numbers):
// root directory at 45020, the file at 45030.
IsoDisc gd_disc(const char (&header)[17], const std::string& entry, uint32_t length) {
    IsoDisc d({data(1, 0, 300), audio(2, 450, 300), data(3, 45000, 2000)});
    d.header_name(45000, header);
    d.volume(45000, 45020, 2048);
    // The directory's own entry and its parent's come first, named by the single bytes 0 and 1.
    // The string needs its explicit count, because a literal "\0" would convert to an empty
    // string.
    size_t pos = d.record(45020, 0, std::string(1, '\0'), 45020, 2048, true);
    pos = d.record(45020, pos, std::string(1, '\1'), 45020, 2048, true);
    d.record(45020, pos, entry, 45030, length);
    d.file(45030, length, 5);
    return d;
}

TEST(BootFile, HeaderNames) {
    struct Case {
        const char header[17];
        const char* entry;
        const char* reported;
    };
    // Trailing spaces and zeros are dropped from the header name, and a blank one falls back to
    // 1ST_READ.BIN. Case and the version after the semicolon do not count in the match, a space
    // inside the name does, and the name reported keeps the header's spelling.
    const Case cases[] = {
        {"1ST_READ.BIN    ", "1ST_READ.BIN;1", "1ST_READ.BIN"},
        {"                ", "1ST_READ.BIN;1", "1ST_READ.BIN"},
        {{0}, "1ST_READ.BIN;1", "1ST_READ.BIN"},
        {"game.bin\0 \0    ", "GAME.BIN;1", "game.bin"},
        {"A B.BIN         ", "A B.BIN", "A B.BIN"},
        {"MAIN.BIN        ", "main.bin;2", "MAIN.BIN"},
    };
    for (const Case& c : cases) {
        IsoDisc d = gd_disc(c.header, c.entry, 5000);
        std::vector<uint8_t> bytes;
        std::string text;
        // The last argument returns the file's name on success and the error message on failure.
        ASSERT_TRUE(read_boot_file(d, bytes, text)) << c.entry << ": " << text;
        EXPECT_EQ(text, c.reported);
        EXPECT_EQ(bytes, expected_file(5000, 5)) << c.entry;
    }
}

// One letter short, one letter over and one letter in front: a comparison by prefix or by
// substring would accept one of these.
TEST(BootFile, NameMustMatchWhole) {
    for (const char* entry : {"1ST_READ.BI;1", "1ST_READ.BINX;1", "X1ST_READ.BIN"}) {
        IsoDisc d = gd_disc("1ST_READ.BIN    ", entry, 100);
        std::vector<uint8_t> bytes;
        std::string text;
        EXPECT_FALSE(read_boot_file(d, bytes, text)) << entry;
        EXPECT_EQ(text, "1ST_READ.BIN is not on the disc");
    }
}

TEST(BootFile, RelativeSectorNumbersAndDirectoriesPassedOver) {
    // A CD whose file system counts from its track: root at 18 means 11720.
    IsoDisc d({audio(1, 0, 300), data(2, 11702, 400)});
    d.header_name(11702, "1ST_READ.BIN    ");
    // A length of 4096 makes the root two sectors long, 11720 and 11721.
    d.volume(11702, 18, 4096);
    // First root sector: a directory of the wanted name, then the end of the
    // records; the file is in the second sector.
    d.record(11720, 0, "1ST_READ.BIN", 40, 2048, true);
    const size_t next = d.record(11721, 0, "OTHER.TXT;1", 50, 10);
    // The extent counts from the track as well, so 30 means sector 11732. 4097 bytes take three
    // sectors, the last for a single byte.
    d.record(11721, next, "1ST_READ.BIN;1", 30, 4097);
    d.file(11702 + 30, 4097, 9);
    std::vector<uint8_t> bytes;
    std::string text;
    ASSERT_TRUE(read_boot_file(d, bytes, text)) << text;
    EXPECT_EQ(bytes, expected_file(4097, 9));
}

TEST(BootFile, EmptyFileAndRecordAtSectorEnd) {
    IsoDisc d = gd_disc("1ST_READ.BIN    ", "1ST_READ.BIN;1", 0);
    // Starts with three bytes in it, to show that reading an empty file clears the vector.
    std::vector<uint8_t> bytes(3, 1);
    std::string text;
    ASSERT_TRUE(read_boot_file(d, bytes, text)) << text;
    EXPECT_TRUE(bytes.empty());

    // A record whose name would run past the sector ends that sector's walk,
    // even when the part of the name inside the sector matches.
    IsoDisc cut({data(1, 0, 100)});
    cut.header_name(0, "1ST_READ.BIN    ");
    cut.volume(0, 20, 2048);
    Sector& root = cut.at(20);
    size_t pos = 0;
    // The length byte of each record leads to the next one and cannot exceed 255, so it takes
    // eight fillers, with the one-letter names A to H, to reach 2000.
    for (int i = 0; i < 8; ++i) {
        const uint8_t len = i < 7 ? 255 : 215;  // 7 x 255 + 215 = 2000
        root[pos] = len;
        root[pos + 32] = 1;
        root[pos + 33] = static_cast<uint8_t>('A' + i);
        pos += len;
    }
    ASSERT_EQ(pos, 2000u);
    // The record length itself ends exactly at 2048; it is the name length set below that overruns
    // the sector.
    root[pos] = 48;
    root[pos + 25] = 0;
    root[pos + 32] = 16;  // 2000 + 33 + 16 > 2048
    std::memcpy(root.data() + pos + 33, "1ST_READ.BIN;1", 14);
    EXPECT_FALSE(read_boot_file(cut, bytes, text));
    EXPECT_EQ(text, "1ST_READ.BIN is not on the disc");
    // 2000 + 33 + 14 = 2047, one byte short of the sector's end.
    root[pos + 32] = 14;  // now the record fits
    root[pos + 2] = 50;   // extent 50, length 0
    EXPECT_TRUE(read_boot_file(cut, bytes, text)) << text;
}

TEST(BootFile, Failures) {
    std::vector<uint8_t> bytes;
    std::string text;

    IsoDisc no_data({audio(1, 0, 300)});
    EXPECT_FALSE(read_boot_file(no_data, bytes, text));
    EXPECT_EQ(text, "no game data track on the disc");

    IsoDisc unreadable = gd_disc("1ST_READ.BIN    ", "1ST_READ.BIN;1", 100);
    // 45000 is the sector with the boot header; a data track whose header cannot be read is
    // reported like a missing one.
    unreadable.unreadable.insert(45000);
    EXPECT_FALSE(read_boot_file(unreadable, bytes, text));
    EXPECT_EQ(text, "no game data track on the disc");

    IsoDisc no_iso = gd_disc("1ST_READ.BIN    ", "1ST_READ.BIN;1", 100);
    // Spoils the C of CD001 in the volume descriptor, 16 sectors into the track.
    no_iso.at(45016)[1] = 'X';
    EXPECT_FALSE(read_boot_file(no_iso, bytes, text));
    EXPECT_EQ(text, "no ISO9660 filesystem on the disc");

    IsoDisc wrong_type = gd_disc("1ST_READ.BIN    ", "1ST_READ.BIN;1", 100);
    // The signature is intact here, but the descriptor type is not 1.
    wrong_type.at(45016)[0] = 2;
    EXPECT_FALSE(read_boot_file(wrong_type, bytes, text));
    EXPECT_EQ(text, "no ISO9660 filesystem on the disc");

    IsoDisc empty_root = gd_disc("1ST_READ.BIN    ", "1ST_READ.BIN;1", 100);
    // Rewrites the descriptor with a root length of 0, so the record still present in sector 45020
    // must not be found.
    empty_root.volume(45000, 45020, 0);
    EXPECT_FALSE(read_boot_file(empty_root, bytes, text));
    EXPECT_EQ(text, "1ST_READ.BIN is not on the disc");

    IsoDisc bad_root = gd_disc("game.bin        ", "GAME.BIN;1", 100);
    // An unreadable directory gives the same message as a name that is not in it.
    bad_root.unreadable.insert(45020);
    EXPECT_FALSE(read_boot_file(bad_root, bytes, text));
    EXPECT_EQ(text, "game.bin is not on the disc");

    IsoDisc bad_file = gd_disc("game.bin        ", "GAME.BIN;1", 5000);
    // 5000 bytes fill sectors 45030 to 45032, so the failure comes in the last one, after two that
    // can be read.
    bad_file.unreadable.insert(45032);
    EXPECT_FALSE(read_boot_file(bad_file, bytes, text));
    EXPECT_EQ(text, "cannot read game.bin from the disc");
}

TEST(BootFile, LengthCheckedBeforeAllocating) {
    std::vector<uint8_t> bytes;
    std::string text;
    // Larger than main RAM.
    IsoDisc big({data(1, 0, 300), audio(2, 450, 300), data(3, 45000, 20000)});
    // The track has 20000 sectors and the file would need 8193 from 45030, so it fits on the disc
    // and only the RAM limit can refuse it.
    big.header_name(45000, "1ST_READ.BIN    ");
    big.volume(45000, 45020, 2048);
    big.record(45020, 0, "1ST_READ.BIN;1", 45030, kMainRamBytes + 1);
    EXPECT_FALSE(read_boot_file(big, bytes, text));
    EXPECT_EQ(text, "1ST_READ.BIN is 16777217 bytes long, more than main RAM holds (16777216 bytes)");
    EXPECT_TRUE(bytes.empty());

    // Past the end of the disc (45000 + 2000).
    IsoDisc past = gd_disc("1ST_READ.BIN    ", "1ST_READ.BIN;1", 0);
    // Drops the directory gd_disc() made; otherwise remains of its records would follow the
    // shorter new content.
    past.sectors.erase(45020);
    // 20481 bytes need 11 sectors, and 46990 + 11 = 47001 is one past the end at 47000.
    past.record(45020, 0, "1ST_READ.BIN;1", 46990, 10 * 2048 + 1);
    EXPECT_FALSE(read_boot_file(past, bytes, text));
    EXPECT_EQ(text, "1ST_READ.BIN (20481 bytes from LBA 46990) runs past the end of the disc");
    EXPECT_TRUE(bytes.empty());

    // Exactly up to the end is fine.
    IsoDisc fits = gd_disc("1ST_READ.BIN    ", "1ST_READ.BIN;1", 0);
    fits.sectors.erase(45020);
    // Ten sectors, 46990 to 46999, the last of the track. They were not written and read as zeros.
    fits.record(45020, 0, "1ST_READ.BIN;1", 46990, 10 * 2048);
    EXPECT_TRUE(read_boot_file(fits, bytes, text)) << text;
    EXPECT_EQ(bytes.size(), 10u * 2048);
}

// Hashes the bytes with the system's sha1sum through a temporary file. The digest is the first 40
// characters of the output; if the tool yields nothing, the result is empty and the comparison
// fails.
std::string sha1sum_of(const std::vector<uint8_t>& bytes) {
    char path[] = "/tmp/kavri-sha1-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    FILE* f = fdopen(fd, "wb");
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, which must be in the file before sha1sum reads it, and
    // closes fd too.
    fclose(f);
    std::string out;
    FILE* p = popen(("sha1sum " + std::string(path)).c_str(), "r");
    char buf[128];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    std::remove(path);
    return out.substr(0, 40);
}

TEST(Sha1, MatchesSha1sum) {
    // These two fixed digests check the hash without relying on the external tool.
    EXPECT_EQ(sha1_hex(std::vector<uint8_t>{}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    const std::string abc = "abc";
    EXPECT_EQ(sha1_hex(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The padding takes at least 9 bytes of a 64-byte block: 55 bytes still fit in one block and
    // 56 need a second. 119 and 120 are the same edge one block later.
    for (size_t n : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 70001u}) {
        std::vector<uint8_t> v(n);
        // The i >> 7 term keeps the pattern from repeating after 256 bytes, so blocks swapped or
        // hashed twice would show.
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
        EXPECT_EQ(sha1_hex(v), sha1sum_of(v)) << n;
    }
}

TEST(Identity, ExpectedDigest) {
    const std::vector<uint8_t> exe = {'a', 'b', 'c'};
    std::string message;
    EXPECT_TRUE(identity_matches(exe, "", message));
    EXPECT_TRUE(identity_matches(exe, "a9993e364706816aba3e25717850c26c9cd0d89d", message));
    // The case of the hex digits does not matter.
    EXPECT_TRUE(identity_matches(exe, "A9993E364706816ABA3E25717850C26C9CD0D89D", message));
    // The digest ends in ABC here and in abc in the message, which prints it in lower case.
    EXPECT_FALSE(identity_matches(exe, "0000000000000000000000000000000000000ABC", message));
    EXPECT_EQ(message,
              "wrong disc: this is not the version of the game that was translated (executable SHA-1 "
              "a9993e364706816aba3e25717850c26c9cd0d89d, expected 0000000000000000000000000000000000000abc)\n");
    EXPECT_EQ(read_from_disc_line("1ST_READ.BIN", 70001), "binary: 1ST_READ.BIN, read from the disc (70001 bytes)\n");
}

}  // namespace
}  // namespace kavri::gdrom
