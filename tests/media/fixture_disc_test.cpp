// Discs made by the fixture kit (disckit.py) at build time, read back through
// open_disc: every sector as the kit wrote it, the boot file against isoinfo,
// and the table of contents of the GDI and CUE forms of one disc.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/boot_file.h"
#include "media/disc.h"

namespace kavri::gdrom {
namespace {

// One track line of the manifest: the layout open_disc is expected to report, and where the
// track's first sector lies in the kit's file.
struct ManifestTrack {
    Track track;
    std::string file;
    // In bytes, not sectors: sector k of the track is compared with the bytes at offset + k *
    // sector_size.
    uint64_t offset = 0;
};

struct Manifest {
    std::string dir;
    std::vector<ManifestTrack> tracks;
    std::string boot_name, boot_sha1;
    size_t boot_length = 0;
    std::string iso_file;
    // LBA of the image's first sector; the tests expect it to equal the start of the boot track.
    uint32_t iso_start = 0;
    // Set when the image's own sector numbers count from the start of the disc and not from the
    // image's first sector; isoinfo must then be told the start with -N.
    bool iso_absolute = false;
    std::string layout;
};

std::string disc_dir(const std::string& name) { return std::string(KAVRI_MEDIA_DISCS) + "/" + name; }

// Reads lines of a key followed by fields split at white space, so a file name here cannot hold a
// space. Lines with another key are skipped. If the manifest cannot be opened, the result holds
// nothing but dir, which TracksAndEverySector reports through its check for an empty track list.
Manifest load_manifest(const std::string& name) {
    Manifest m;
    m.dir = disc_dir(name);
    std::ifstream in(m.dir + "/manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "track") {
            ManifestTrack t;
            // Read as int first, because >> into a uint8_t takes one character: the text "1" would
            // be stored as 49.
            int data = 0, raw = 0;
            s >> t.track.number >> t.track.start >> t.track.count >> t.track.sector_size >> data >> raw >> t.file >>
                t.offset;
            t.track.data = static_cast<uint8_t>(data);
            t.track.raw_mode2 = static_cast<uint8_t>(raw);
            m.tracks.push_back(t);
        } else if (key == "boot") {
            s >> m.boot_name >> m.boot_sha1 >> m.boot_length;
        } else if (key == "iso") {
            int absolute = 0;
            s >> m.iso_file >> m.iso_start >> absolute;
            m.iso_absolute = absolute != 0;
        } else if (key == "layout") {
            s >> m.layout;
        }
    }
    return m;
}

// Reads raw bytes through the stream buffer, so no white space is skipped. A file that cannot be
// opened gives an empty vector, which the size checks ahead of each memcmp turn into a failure.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Returns what the command prints on its standard output. A non-zero status is added as text, so a
// caller that compares the output sees the failure too. On Linux the number is the wait status and
// not the exit code: a command that exits with 1 gives "[exit 256]".
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    const int rc = pclose(p);
    if (rc != 0) out += "[exit " + std::to_string(rc) + "]";
    return out;
}

// Two decimal digits in one byte, as in a raw sector header: 59 gives 5 << 4 | 9 = 0x59. Meant for
// values up to 99.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

struct FixtureDisc {
    const char* name;
    const char* sheet;
};

// Each entry runs through every TEST_P below, so six discs give eighteen tests. A new entry needs
// a folder with a manifest and a name of letters, digits and underscores not used before, since
// the name becomes the end of the test's name.
const FixtureDisc kDiscs[] = {
    {"gd_raw_gdi", "disc.gdi"},        {"gd_raw_cue", "disc.cue"},   {"gd_2048_rel", "disc.gdi"},
    {"cd_m2raw_rel", "disc.cue"},      {"gd_2336_single", "disc.cue"}, {"cd_2336_gdi", "disc.gdi"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FixtureDisc. Without it a failure would show the bytes of the struct.
void PrintTo(const FixtureDisc& d, std::ostream* os) { *os << d.name; }

class FixtureDiscs : public ::testing::TestWithParam<FixtureDisc> {};

TEST_P(FixtureDiscs, TracksAndEverySector) {
    const Manifest m = load_manifest(GetParam().name);
    ASSERT_FALSE(m.tracks.empty()) << "no manifest in " << m.dir;
    std::string error;
    auto disc = open_disc(m.dir + "/" + GetParam().sheet, error);
    ASSERT_NE(disc, nullptr) << error;
    EXPECT_EQ(disc->type, m.layout == "gdrom" ? kDiscTypeGdrom : kDiscTypeCd);
    // Fatal, because the loop below indexes both lists with the same i.
    ASSERT_EQ(disc->tracks.size(), m.tracks.size());

    std::vector<uint8_t> buf(kRawSectorBytes);
    for (size_t i = 0; i < m.tracks.size(); ++i) {
        const Track& want = m.tracks[i].track;
        const Track& got = disc->tracks[i];
        EXPECT_EQ(got.number, want.number);
        EXPECT_EQ(got.start, want.start);
        EXPECT_EQ(got.count, want.count);
        EXPECT_EQ(got.sector_size, want.sector_size);
        EXPECT_EQ(got.data, want.data);
        EXPECT_EQ(got.raw_mode2, want.raw_mode2);

        const std::vector<uint8_t> file = read_file(m.dir + "/" + m.tracks[i].file);
        const size_t size = static_cast<size_t>(want.sector_size);
        for (int32_t k = 0; k < want.count; ++k) {
            const uint32_t lba = static_cast<uint32_t>(want.start + k);
            ASSERT_TRUE(disc->read_sector(lba, buf.data())) << "LBA " << lba;
            const size_t pos = m.tracks[i].offset + size * static_cast<size_t>(k);
            // Checked before memcmp, which would otherwise read past the end of the vector when
            // the file is too short.
            ASSERT_LE(pos + size, file.size());
            ASSERT_EQ(std::memcmp(buf.data(), file.data() + pos, size), 0) << "LBA " << lba;
            // Audio sectors begin with their own LBA. This ties the content to the address, which
            // the comparison with the file alone does not: a wrong offset in the manifest could
            // agree with an equally wrong offset in the sheet.
            if (!want.data) {
                uint32_t stamp;
                std::memcpy(&stamp, buf.data(), 4);
                ASSERT_EQ(stamp, lba);
            } else if (size == kRawSectorBytes) {
                // Data sectors of 2352 bytes carry a header after the 12 sync bytes: minute,
                // second and frame in BCD, then the mode. There are 75 frames in a second and 4500
                // in a minute, so FAD 45150 is 10:02:00, stored as 0x10 0x02 0x00. Sectors of 2048
                // or 2336 bytes have no such header to test.
                const uint32_t fad = lba + kFadOffset;
                ASSERT_EQ(buf[12], bcd(fad / 4500)) << "LBA " << lba;
                ASSERT_EQ(buf[13], bcd(fad / 75 % 60)) << "LBA " << lba;
                ASSERT_EQ(buf[14], bcd(fad % 75)) << "LBA " << lba;
                ASSERT_EQ(buf[15], want.raw_mode2 ? 2 : 1) << "LBA " << lba;
            }
        }
        // The sectors on both sides of the track must not be readable unless a neighbouring track
        // holds them. For a track at LBA 0 the subtraction wraps to 0xFFFFFFFF, which serves as an
        // address far outside the disc.
        const uint32_t before = static_cast<uint32_t>(want.start) - 1;
        const uint32_t after = static_cast<uint32_t>(want.start + want.count);
        if (!disc->find_track(before)) EXPECT_FALSE(disc->read_sector(before, buf.data()));
        if (!disc->find_track(after)) EXPECT_FALSE(disc->read_sector(after, buf.data()));
    }
}

TEST_P(FixtureDiscs, UserDataIsTheIsoImage) {
    const Manifest m = load_manifest(GetParam().name);
    std::string error;
    auto disc = open_disc(m.dir + "/" + GetParam().sheet, error);
    ASSERT_NE(disc, nullptr) << error;
    const Track* boot = disc->boot_track();
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(boot->start), m.iso_start);
    const std::vector<uint8_t> iso = read_file(m.dir + "/" + m.iso_file);
    // The image has to cover the boot track exactly; this also keeps the memcmp below inside the
    // vector.
    ASSERT_EQ(iso.size(), static_cast<size_t>(boot->count) * kUserDataBytes);
    uint8_t user[kUserDataBytes];
    for (int32_t k = 0; k < boot->count; ++k) {
        ASSERT_TRUE(disc->read_user_data(static_cast<uint32_t>(boot->start + k), user));
        ASSERT_EQ(std::memcmp(user, iso.data() + static_cast<size_t>(k) * kUserDataBytes, kUserDataBytes), 0)
            << "sector " << k;
    }
}

TEST_P(FixtureDiscs, BootFileMatchesIsoinfo) {
    const Manifest m = load_manifest(GetParam().name);
    std::string error;
    auto disc = open_disc(m.dir + "/" + GetParam().sheet, error);
    ASSERT_NE(disc, nullptr) << error;
    std::vector<uint8_t> bytes;
    std::string text;
    // On failure the last argument holds the reason, on success the name of the boot file, so it
    // is both printed here and compared below.
    ASSERT_TRUE(read_boot_file(*disc, bytes, text)) << text;
    EXPECT_EQ(text, m.boot_name);
    EXPECT_EQ(bytes.size(), m.boot_length);
    EXPECT_EQ(sha1_hex(bytes), m.boot_sha1);

    // isoinfo reads the user data of the boot track as the disc delivers it.
    const Track* boot = disc->boot_track();
    char path[] = "/tmp/kavri-track-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    uint8_t user[kUserDataBytes];
    for (int32_t k = 0; k < boot->count; ++k) {
        ASSERT_TRUE(disc->read_user_data(static_cast<uint32_t>(boot->start + k), user));
        fwrite(user, 1, sizeof user, f);
    }
    // Closing flushes the buffered sectors; isoinfo would otherwise see a file cut short.
    fclose(f);
    std::string iso_name = m.boot_name;
    for (char& c : iso_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string cmd = "isoinfo -i " + std::string(path);
    // The temporary file begins with the first sector of the boot track, so absolute sector
    // numbers in its directory are too high by boot->start until isoinfo subtracts it.
    if (m.iso_absolute) cmd += " -N " + std::to_string(boot->start);
    // ISO 9660 names carry a version, hence ";1", and the quotes keep the shell from ending the
    // command at the semicolon. The status of a pipe is that of sha1sum, so a failing isoinfo
    // shows up as a different hash and not as an exit mark.
    cmd += " -x '/" + iso_name + ";1' 2>/dev/null | sha1sum";
    const std::string out = run(cmd);
    std::remove(path);
    // sha1sum prints 40 hex digits and then a file name; only the digits are compared.
    EXPECT_EQ(out.substr(0, 40), sha1_hex(bytes)) << cmd << ": " << out;
}

TEST(FixtureDiscIdentity, CheckDiscSequence) {
    // What the run driver does for --check-disc with the executable missing:
    // mount, read the boot file, compare its SHA-1 with the configured one.
    const Manifest m = load_manifest("gd_raw_gdi");
    std::string error;
    auto disc = open_disc(m.dir + "/disc.gdi", error);
    ASSERT_NE(disc, nullptr) << error;
    std::vector<uint8_t> exe;
    std::string name;
    ASSERT_TRUE(read_boot_file(*disc, exe, name)) << name;
    // 70001 bytes is 34 whole sectors of 2048 and 369 bytes of the next, so the read must stop
    // inside a sector and not round up.
    EXPECT_EQ(read_from_disc_line(name, exe.size()), "binary: 1ST_READ.BIN, read from the disc (70001 bytes)\n");
    std::string message;
    std::string upper = m.boot_sha1;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A configured hash in capitals has to match as well.
    EXPECT_TRUE(identity_matches(exe, upper, message));
    std::string wrong = m.boot_sha1;
    // Changes one digit to a different one that is still valid hex, so the refusal comes from the
    // comparison and not from the form of the text.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    EXPECT_FALSE(identity_matches(exe, wrong, message));
    EXPECT_EQ(message, "wrong disc: this is not the version of the game that was translated (executable SHA-1 " +
                           m.boot_sha1 + ", expected " + wrong + ")\n");
}

INSTANTIATE_TEST_SUITE_P(Kit, FixtureDiscs, ::testing::ValuesIn(kDiscs),
                         [](const ::testing::TestParamInfo<FixtureDisc>& info) { return std::string(info.param.name); });

TEST(FixtureDiscPairs, GdiAndCueOfOneDiscAgree) {
    std::string error;
    auto gdi = open_disc(disc_dir("gd_raw_gdi") + "/disc.gdi", error);
    ASSERT_NE(gdi, nullptr) << error;
    auto cue = open_disc(disc_dir("gd_raw_cue") + "/disc.cue", error);
    ASSERT_NE(cue, nullptr) << error;
    for (uint32_t area : {0u, 1u}) {
        Toc a, b;
        gdi->build_toc(area, a);
        cue->build_toc(area, b);
        EXPECT_EQ(a, b) << "area " << area;
    }
    Toc low;
    gdi->build_toc(0, low);
    // The top byte holds the control and address nibbles, 0x41 for data and 0x01 for audio; the
    // rest is the FAD, which is the LBA plus 150. Track 1 at LBA 0 gives 150 and track 2 at LBA
    // 450 gives 600. Entry 101 is the lead-out, here at LBA 750.
    EXPECT_EQ(low[0], 0x41000000u | 150);
    EXPECT_EQ(low[1], 0x01000000u | 600);
    EXPECT_EQ(low[101], 0x41000000u | 900);
    EXPECT_EQ(gdi->end_lba(), cue->end_lba());
    std::vector<uint8_t> x(kRawSectorBytes), y(kRawSectorBytes);
    for (const Track& t : gdi->tracks) {
        for (int32_t k = 0; k < t.count; ++k) {
            const uint32_t lba = static_cast<uint32_t>(t.start + k);
            ASSERT_TRUE(gdi->read_sector(lba, x.data()));
            ASSERT_TRUE(cue->read_sector(lba, y.data()));
            ASSERT_EQ(x, y) << "LBA " << lba;
        }
    }
}

TEST(FixtureDiscPairs, ChdmanSingleFileCueReadsTheSame) {
    // chdman turns the CD-layout disc (one file per track, the gap before the
    // data track as PREGAP) into a CHD and back into a CUE sheet of its own
    // writing: one BIN for both tracks, the second placed by its INDEX 01.
    const std::string src = disc_dir("cd_m2raw_rel") + "/disc.cue";
    char tmpl[] = "/tmp/kavri-chdman-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Both tools write to /dev/null, so the only text run can return here is its exit mark. The &&
    // keeps the extraction from starting after a failed conversion.
    const std::string out = run("chdman createcd -c none -i " + src + " -o " + dir + "/x.chd >/dev/null 2>&1 && " +
                                "chdman extractcd -i " + dir + "/x.chd -o " + dir + "/x.cue -ob " + dir +
                                "/x.bin >/dev/null 2>&1");
    ASSERT_EQ(out, "");
    std::string error;
    auto original = open_disc(src, error);
    ASSERT_NE(original, nullptr) << error;
    auto copy = open_disc(dir + "/x.cue", error);
    ASSERT_NE(copy, nullptr) << error << "\n" << run("cat " + dir + "/x.cue");
    ASSERT_EQ(copy->tracks.size(), original->tracks.size());
    std::vector<uint8_t> x(kRawSectorBytes), y(kRawSectorBytes);
    for (size_t i = 0; i < original->tracks.size(); ++i) {
        const Track& a = original->tracks[i];
        const Track& b = copy->tracks[i];
        EXPECT_EQ(b.number, a.number);
        EXPECT_EQ(b.start, a.start);
        EXPECT_EQ(b.count, a.count);
        EXPECT_EQ(b.sector_size, a.sector_size);
        EXPECT_EQ(b.data, a.data);
        EXPECT_EQ(b.raw_mode2, a.raw_mode2);
        for (int32_t k = 0; k < a.count; ++k) {
            const uint32_t lba = static_cast<uint32_t>(a.start + k);
            ASSERT_TRUE(original->read_sector(lba, x.data()));
            ASSERT_TRUE(copy->read_sector(lba, y.data())) << "LBA " << lba;
            ASSERT_EQ(x, y) << "LBA " << lba;
        }
    }
    Toc a, b;
    original->build_toc(0, a);
    copy->build_toc(0, b);
    EXPECT_EQ(a, b);
    std::filesystem::remove_all(dir);
}

TEST(FixtureKit, RawSectorsPassTheParityCheck) {
    // The kit's own check of sync, header, EDC and ECC (syndromes computed
    // apart from the encoder) accepts what it wrote and catches one bad byte.
    const std::string kit = std::string(KAVRI_PYTHON) + " " + KAVRI_DISCKIT;
    struct Case {
        const char* file;
        int size;
        int lba;
    };
    const Case cases[] = {{"gd_raw_gdi/track03.bin", 2352, 45000},
                          {"gd_raw_gdi/track01.bin", 2352, 0},
                          {"cd_m2raw_rel/track02.bin", 2352, 11702},
                          {"cd_2336_gdi/track02.bin", 2336, 11702}};
    for (const Case& c : cases) {
        // disc_dir only joins its argument to the disc folder, so it serves for a file inside a
        // disc as well.
        const std::string path = disc_dir(c.file);
        const std::string out =
            run(kit + " check " + path + " " + std::to_string(c.size) + " " + std::to_string(c.lba));
        // The comma and space matter: "10 bad" contains "0 bad", but ", 10 bad" does not contain
        // ", 0 bad".
        EXPECT_NE(out.find(", 0 bad"), std::string::npos) << c.file << ": " << out;
    }
    // By the Mode 1 layout, 20 and 1000 lie in the user data, 2070 in the zero bytes after the EDC
    // and 2300 in the Q parity.
    for (size_t pos : {20u, 1000u, 2070u, 2300u}) {
        std::vector<uint8_t> sector = read_file(disc_dir("gd_raw_gdi/track03.bin"));
        // Keeps the first sector alone, so exactly one bad sector is expected, and its address is
        // the 45000 passed to the check.
        sector.resize(2352);
        sector[pos] ^= 0x10;
        char path[] = "/tmp/kavri-sector-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        FILE* f = fdopen(fd, "wb");
        fwrite(sector.data(), 1, sector.size(), f);
        fclose(f);
        const std::string out = run(kit + " check " + path + " 2352 45000");
        std::remove(path);
        EXPECT_NE(out.find(", 1 bad"), std::string::npos) << "byte " << pos << ": " << out;
    }
}

}  // namespace
}  // namespace kavri::gdrom
