/*
 * Opens a CDI image and serves its sectors by LBA. The last eight bytes of the file lead to the
 * descriptor table, which parse walks once, recording each track, its session and where its data
 * begins in the file. arrange_sessions then rebuilds the track list from those sessions, so it has
 * to run after parse. read_sector finds the track by LBA and uses its start LBA as the key into
 * offsets, which stays valid when tracks are renumbered.
 */
#include "media/cdi_disc.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace kavri::gdrom {

namespace {

constexpr uint32_t kVersion4 = 0x80000004;
constexpr uint32_t kVersion5 = 0x80000005;
constexpr uint32_t kVersion6 = 0x80000006;

// Stands twice in a row in each track descriptor, and so shows whether the walk through the
// variable-length fields is still in step.
const uint8_t kStartMark[10] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

// Little-endian reads from the descriptor table; any short read is remembered.
class TableReader {
public:
    explicit TableReader(std::FILE* f) : f_(f) {}
    // After one short read, later calls do nothing and ok() stays false, so parse can read a group
    // of fields and test once before using them.
    bool bytes(void* out, size_t n) {
        if (!ok_) return false;
        if (n && std::fread(out, 1, n, f_) != n) ok_ = false;
        return ok_;
    }
    bool skip(size_t n) {
        // Skips by reading, because a seek past the end of the file would succeed and hide a
        // truncated table.
        uint8_t scratch[256];
        while (n > 0 && ok_) {
            const size_t k = n < sizeof(scratch) ? n : sizeof(scratch);
            bytes(scratch, k);
            n -= k;
        }
        return ok_;
    }
    uint32_t u32() {
        // Zeroed so that a failed read yields no indeterminate bytes.
        uint8_t b[4] = {};
        bytes(b, 4);
        return static_cast<uint32_t>(b[0]) | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    uint16_t u16() {
        uint8_t b[2] = {};
        bytes(b, 2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    uint8_t u8() {
        uint8_t b = 0;
        bytes(&b, 1);
        return b;
    }
    bool ok() const { return ok_; }

private:
    std::FILE* f_;
    bool ok_ = true;
};

}  // namespace

CdiDisc::~CdiDisc() {
    if (file) std::fclose(file);
}

bool CdiDisc::open(const std::string& path_text, std::string& error) {
    path = path_text;
    file = std::fopen(path_text.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path_text;
        return false;
    }
    // On failure the file stays open until the destructor closes it.
    if (!parse(error)) return false;
    arrange_sessions();
    return true;
}

bool CdiDisc::parse(std::string& error) {
    if (fseeko(file, 0, SEEK_END) != 0) {
        error = "cannot find the size of the CDI file";
        return false;
    }
    const off_t end = ftello(file);
    if (end < 0) {
        error = "cannot find the size of the CDI file";
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(end);
    uint8_t trailer[8];
    if (size < 8 || fseeko(file, end - 8, SEEK_SET) != 0 || std::fread(trailer, 1, 8, file) != 8) {
        error = "file too small for a CDI";
        return false;
    }
    const uint32_t version = static_cast<uint32_t>(trailer[0]) | trailer[1] << 8 | trailer[2] << 16 |
                             static_cast<uint32_t>(trailer[3]) << 24;
    const uint32_t position = static_cast<uint32_t>(trailer[4]) | trailer[5] << 8 | trailer[6] << 16 |
                              static_cast<uint32_t>(trailer[7]) << 24;
    uint64_t table = 0;
    // Versions 4 and 5 store the table's position from the start of the file, version 6 its
    // distance back from the end: in a file of 1000 bytes, a word of 200 means byte 800.
    if (version == kVersion4 || version == kVersion5) {
        table = position;
    } else if (version == kVersion6) {
        table = size - position;  // a word past the start lands past the end: the reads below fail
    } else {
        error = "unknown CDI version";
        return false;
    }
    const char* truncated = "CDI descriptor table is truncated";
    if (table > size || fseeko(file, static_cast<off_t>(table), SEEK_SET) != 0) {
        error = truncated;
        return false;
    }
    TableReader in(file);
    const uint16_t session_count = in.u16();
    if (!in.ok()) {
        error = truncated;
        return false;
    }
    // Byte position where the current track's data begins, pregap included. It runs on across
    // sessions, as the tracks lie back to back.
    uint64_t data_pos = 0;
    int32_t number = 0;
    for (int32_t s = 1; s <= session_count; ++s) {
        const uint16_t track_count = in.u16();
        if (!in.ok()) {
            error = truncated;
            return false;
        }
        for (uint16_t k = 0; k < track_count; ++k) {
            // A nonzero word here is followed by 8 more bytes; the descriptor has several such
            // optional parts, so the order of these reads must not change.
            if (in.u32() != 0) in.skip(8);
            uint8_t mark[20];
            in.bytes(mark, sizeof(mark));
            if (!in.ok()) {
                error = truncated;
                return false;
            }
            if (std::memcmp(mark, kStartMark, 10) != 0 || std::memcmp(mark + 10, kStartMark, 10) != 0) {
                error = "CDI track descriptor without its start mark";
                return false;
            }
            in.skip(4);
            const uint8_t name_length = in.u8();
            in.skip(static_cast<size_t>(name_length) + 19);
            if (in.u32() == 0x80000000u) in.skip(8);
            in.skip(2);
            const uint32_t pregap = in.u32();
            const uint32_t length = in.u32();
            in.skip(6);
            const uint32_t mode = in.u32();
            in.skip(12);
            const uint32_t start = in.u32();
            const uint32_t total = in.u32();
            in.skip(16);
            const uint32_t layout = in.u32();
            in.skip(29);
            // Versions 5 and 6 have a longer descriptor, with 78 further bytes when the word after
            // the first 5 is all ones.
            if (version != kVersion4) {
                in.skip(5);
                if (in.u32() == 0xFFFFFFFFu) in.skip(78);
            }
            if (!in.ok()) {
                error = truncated;
                return false;
            }
            if (layout > 2 || mode > 2) {
                error = "CDI track with an unsupported sector layout";
                return false;
            }
            // Tracks hold signed 32-bit LBAs and counts, and the disc's end is
            // their sum: a track must lie wholly below 2^31.
            if (static_cast<uint64_t>(start) + length > static_cast<uint64_t>(INT32_MAX)) {
                error = "CDI track " + std::to_string(number + 1) + " lies outside the disc's address space (LBA " +
                        std::to_string(start) + ", " + std::to_string(length) + " sectors)";
                return false;
            }
            const uint32_t sector_size = layout == 0 ? 2048 : layout == 1 ? 2336 : 2352;
            Track t;
            t.number = ++number;
            t.start = static_cast<int32_t>(start);
            t.count = static_cast<int32_t>(length);
            t.sector_size = static_cast<int32_t>(sector_size);
            t.data = mode != 0;
            t.raw_mode2 = mode == 2;
            tracks.push_back(t);
            sessions.push_back(s);
            // The start LBA belongs to the first sector after the pregap: with data_pos 0, a
            // pregap of 150 and 2352-byte sectors, it maps to byte 352800. The next track's
            // position depends on total, not on length.
            offsets[start] = data_pos + static_cast<uint64_t>(pregap) * sector_size;
            data_pos += static_cast<uint64_t>(total) * sector_size;
            // Checked as it grows, so that no number of tracks can wrap it.
            if (data_pos > size) {
                error = "CDI tracks run past the end of the file";
                return false;
            }
        }
        in.skip(version == kVersion4 ? 12 : 13);
        if (!in.ok()) {
            error = truncated;
            return false;
        }
    }
    if (tracks.empty()) {
        error = "CDI lists no tracks";
        return false;
    }
    if (data_pos > size) {
        error = "CDI tracks run past the end of the file";
        return false;
    }
    return true;
}

// Puts tracks of the last session from number 3 on and the earlier ones in places 1 and 2.
// Afterwards sessions still follows the table's order and no longer matches tracks index by index,
// so this must not run twice.
void CdiDisc::arrange_sessions() {
    const int32_t last_session = sessions.empty() ? 0 : sessions.back();
    std::vector<Track> low, high;
    for (size_t i = 0; i < tracks.size(); ++i) (sessions[i] == last_session ? high : low).push_back(tracks[i]);
    // Only the first two tracks of the earlier sessions are kept; missing ones are filled in
    // below, first an audio track at LBA 0, then a data track that starts where the first one
    // ends.
    if (low.size() > 2) low.resize(2);
    while (low.size() < 2) {
        Track p;
        p.sector_size = 2352;
        if (low.empty()) {
            p.start = 0;
            p.data = 0;
        } else {
            p.start = low.back().start + low.back().count;
            p.data = 1;
        }
        low.push_back(p);
    }
    tracks = low;
    tracks.insert(tracks.end(), high.begin(), high.end());
    for (size_t i = 0; i < tracks.size(); ++i) tracks[i].number = static_cast<int32_t>(i + 1);
    type = kDiscTypeGdrom;
}

bool CdiDisc::read_sector(uint32_t lba, uint8_t* buffer) {
    const Track* t = find_track(lba);
    if (!t) return false;
    const auto it = offsets.find(static_cast<uint32_t>(t->start));
    if (it == offsets.end()) return false;
    // For the tenth sector after the start of a track at byte 352800 with 2352-byte sectors, this
    // gives 352800 + 23520 = 376320.
    const uint64_t at = it->second + static_cast<uint64_t>(t->sector_size) * (lba - static_cast<uint32_t>(t->start));
    if (fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0) return false;
    // The amount written is the track's own sector size, so the buffer must have room for up to
    // 2352 bytes.
    const size_t n = static_cast<size_t>(t->sector_size);
    return std::fread(buffer, 1, n, file) == n;
}

std::unique_ptr<Disc> open_cdi_disc(const std::string& path, std::string& error) {
    auto disc = std::make_unique<CdiDisc>();
    // Returning here destroys the disc, and its destructor closes a file that was opened before
    // parsing failed.
    if (!disc->open(path, error)) return nullptr;
    return disc;
}

}  // namespace kavri::gdrom
