/*
 * Holds what the disc readers share: finding the track for an address, cutting user data out of a
 * stored sector, choosing the boot track, building the table of contents and looking up track
 * layouts by name. It also picks the reader for a path. The boot track and the table of contents
 * go by position in the track list and by disc type, so the list must be sorted and the type set
 * before either is asked for.
 */
#include "media/disc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "media/cdi_disc.h"
#include "media/chd_disc.h"
#include "media/gdi_disc.h"

namespace kavri::gdrom {

Disc::~Disc() = default;

const Track* Disc::find_track(uint32_t lba) const {
    for (const Track& t : tracks) {
        if (t.covers(lba)) return &t;
    }
    return nullptr;
}

// A full 2352-byte sector starts with 12 sync bytes and a 4-byte header, hence 16; mode 2 adds an
// 8-byte subheader, hence 24. A 2336-byte sector lacks sync and header, leaving only the 8.
int user_data_offset(const Track& track) {
    switch (track.sector_size) {
    case 2048: return 0;
    case 2336: return 8;
    case 2352: return track.raw_mode2 ? 24 : 16;
    default: return -1;
    }
}

bool Disc::read_user_data(uint32_t lba, uint8_t* out) {
    const Track* t = find_track(lba);
    if (!t) return false;
    const int offset = user_data_offset(*t);
    if (offset < 0) return false;
    // Sized for the largest stored sector because read_sector() writes the track's whole sector
    // size, not just the 2048 bytes wanted.
    uint8_t sector[kRawSectorBytes];
    if (!read_sector(lba, sector)) return false;
    std::memcpy(out, sector + offset, kUserDataBytes);
    return true;
}

// Tries three choices in turn: on a GD-ROM the first data track from the third position on, then a
// data track starting in the high-density area, then the first data track of all. The pointer
// refers into `tracks` and is invalid once that list changes.
const Track* Disc::boot_track() const {
    if (type == kDiscTypeGdrom) {
        for (size_t i = 2; i < tracks.size(); ++i) {
            if (tracks[i].data) return &tracks[i];
        }
    }
    for (const Track& t : tracks) {
        if (t.data && static_cast<uint32_t>(t.start) >= kHighDensityLba) return &t;
    }
    for (const Track& t : tracks) {
        if (t.data) return &t;
    }
    return nullptr;
}

uint32_t Disc::end_lba() const {
    if (tracks.empty()) return 0;
    const Track& last = tracks.back();
    return static_cast<uint32_t>(last.start) + static_cast<uint32_t>(last.count);
}

void Disc::build_toc(uint32_t area, Toc& out) const {
    // Filling first means every early return below leaves a table with no entries rather than
    // stale words.
    out.fill(0xFFFFFFFFu);
    if (tracks.empty()) return;

    const size_t n = tracks.size();
    const bool gd = type == kDiscTypeGdrom;
    size_t first = 1;
    size_t last = 0;
    if (area == 1) {
        if (!gd) return;
        first = 3;
        last = n;
    } else {
        // On a GD-ROM the low-density area is the first two tracks; a CD has one area with all of
        // them.
        last = gd ? 2 : n;
    }
    // Refuses a GD-ROM list too short for the area: fewer than three tracks for area 1, fewer than
    // two for area 0. The use of tracks[1] for the lead-out below relies on this.
    if (n < first || n < last) return;
    // The table holds 99 track words; positions past that are not listed.
    last = std::min<size_t>(last, 99);
    if (last < first) return;

    // Takes a position counted from 1, as the table does, not a vector index.
    auto control = [&](size_t position) -> uint32_t {
        return tracks[position - 1].data ? 0x41u : 0x01u;
    };
    for (size_t p = first; p <= last; ++p) {
        // A data track at LBA 45000 has FAD 45150 (0xB05E), so its word is 0x4100B05E.
        const uint32_t fad = static_cast<uint32_t>(tracks[p - 1].start) + kFadOffset;
        out[p - 1] = control(p) << 24 | (fad & 0xFFFFFFu);
    }
    // For area 1 with a data track in third place this gives 0x41030000.
    out[99] = (control(first) << 8 | static_cast<uint32_t>(first)) << 16;
    out[100] = (control(last) << 8 | (static_cast<uint32_t>(last) & 0xFFu)) << 16;

    // The low-density area of a GD-ROM ends after its second track, so the end of the whole disc
    // would be wrong for it.
    uint32_t lead_out = end_lba();
    if (gd && area != 1) {
        lead_out = static_cast<uint32_t>(tracks[1].start) + static_cast<uint32_t>(tracks[1].count);
    }
    out[101] = 0x41000000u | ((lead_out + kFadOffset) & 0xFFFFFFu);
}

// Must run once the list is complete: the sort fixes the positions that other methods index by,
// and a single track in the high-density area is enough to make the disc a GD-ROM.
void Disc::finish_track_list() {
    std::sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) {
        return static_cast<uint32_t>(a.number) < static_cast<uint32_t>(b.number);
    });
    type = kDiscTypeCd;
    for (const Track& t : tracks) {
        if (static_cast<uint32_t>(t.start) >= kHighDensityLba) type = kDiscTypeGdrom;
    }
}

namespace {

struct NamedLayout {
    std::string_view name;
    TrackLayout layout;
};

// Each layout gives the sector size, the data flag and the raw mode 2 flag, in that order.
constexpr NamedLayout kTrackTypes[] = {
    {"AUDIO", {2352, 0, 0}},
    {"MODE1", {2048, 1, 0}},
    {"MODE1_RAW", {2352, 1, 0}},
    {"MODE2", {2336, 1, 0}},
    {"MODE2_FORM1", {2048, 1, 0}},
    {"MODE2_FORM_MIX", {2336, 1, 0}},
    {"MODE2_RAW", {2352, 1, 1}},
};

constexpr NamedLayout kCueModes[] = {
    {"AUDIO", {2352, 0, 0}},
    {"MODE1/2048", {2048, 1, 0}},
    {"MODE1/2352", {2352, 1, 0}},
    {"MODE2/2336", {2336, 1, 0}},
    {"MODE2/2352", {2352, 1, 1}},
};

// Converts only a to z, so the result does not depend on the locale.
std::string upper_ascii(std::string_view s) {
    std::string u(s);
    for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return u;
}

}  // namespace

bool layout_for_track_type(std::string_view type, TrackLayout& out, std::string& error) {
    for (const NamedLayout& e : kTrackTypes) {
        if (e.name == type) {
            out = e.layout;
            return true;
        }
    }
    // Named separately so the message says why this known type is refused instead of calling it
    // unknown.
    if (type == "MODE2_FORM2") {
        error = "track type MODE2_FORM2 has no 2048-byte user data and cannot be a data track";
    } else {
        error = "unknown track type " + std::string(type);
    }
    return false;
}

bool layout_for_cue_mode(std::string_view mode, TrackLayout& out, std::string& error) {
    // Only the comparison uses the upper-case copy; the error quotes the word as given.
    const std::string u = upper_ascii(mode);
    for (const NamedLayout& e : kCueModes) {
        if (e.name == u) {
            out = e.layout;
            return true;
        }
    }
    error = "unsupported CUE track mode " + std::string(mode);
    return false;
}

std::unique_ptr<Disc> open_disc(const std::filesystem::path& path, std::string& error) {
    // A file named just ".gdi" has an empty extension under std::filesystem rules and ends up at
    // the unsupported error.
    std::string ext = path.filename().extension().string();
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string narrow = path.string();
    if (ext == ".gdi" || ext == ".cue") {
        auto disc = std::make_unique<GdiDisc>();
        const bool ok = ext == ".gdi" ? disc->load_gdi(narrow, error) : disc->load_cue(narrow, error);
        if (!ok) return nullptr;
        return disc;
    }
    // An image is read where its tracks lie, never whole, so its size needs
    // no bound; but a pipe or a device would block or never end.
    struct stat st {};
    // stat() follows symbolic links, so a link to a regular file passes. If stat() itself fails,
    // the path still goes to the reader.
    if ((ext == ".chd" || ext == ".cdi") && ::stat(narrow.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = narrow + ": not a regular file";
        return nullptr;
    }
    if (ext == ".chd") return open_chd_disc(narrow, error);
    if (ext == ".cdi") return open_cdi_disc(narrow, error);
    error = "unsupported disc image type: " + ext;
    return nullptr;
}

}  // namespace kavri::gdrom
